// One wrapper per native command the page uses. Each sends exactly the
// command table's argument keys and hands back the call itself: nothing is
// trimmed, defaulted, retried or translated here.
import { invoke, listen } from './bridge.js';

export const serversList = () => invoke('servers_list', {});
export const serverLoad = (id) => invoke('server_load', { id });
export const serverSave = (server) => invoke('server_save', { server });
export const serverDelete = (id) => invoke('server_delete', { id });

export const composeList = () => invoke('compose_list', {});
export const composeLoad = (id) => invoke('compose_load', { id });
export const composeSave = (profile) => invoke('compose_save', { profile });
export const composeDelete = (id) => invoke('compose_delete', { id });

export const deploymentsList = () => invoke('deployments_list', {});
export const deploymentLoad = (id) => invoke('deployment_load', { id });
export const deploymentSave = (dep) => invoke('deployment_save', { dep });
export const deploymentDelete = (id) => invoke('deployment_delete', { id });

export const loadComposeByPath = (path) => invoke('load_compose_by_path', { path });
export const historyList = (deploymentId) => invoke('history_list', { deploymentId });

export const deploy = (config) => invoke('deploy', { config });
export const rollback = (historyId, sshConfig) => invoke('rollback', { historyId, sshConfig });
export const deployCancel = () => invoke('deploy_cancel', {});
export const testConnection = (sshConfig) => invoke('test_connection', { sshConfig });

export const settingsExport = (path) => invoke('settings_export', { path });
export const settingsImport = (path) => invoke('settings_import', { path });

// The handlers get the event's payload alone.
export const onDeployLog = (handler) => listen('deploy-log', (event) => handler(event.payload));
export const onDeployStep = (handler) => listen('deploy-step', (event) => handler(event.payload));
