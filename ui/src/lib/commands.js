// One wrapper per native command the page uses. Each sends exactly the
// command table's argument keys and hands back the call itself: nothing is
// trimmed, defaulted, retried or translated here.
import { invoke, listen } from './bridge.js';

/** @import { ComposeInfo, ComposeProfile, DeployConfig, Deployment, HistoryEntry, RunResult, Server, ServerSummary, SshRuntime, StepEvent } from './records.js' */

/** @type {() => Promise<ServerSummary[]>} */
export const serversList = () => invoke('servers_list', {});
/** @type {(id: string) => Promise<Server | null>} */
export const serverLoad = (id) => invoke('server_load', { id });
/** @type {(server: Server) => Promise<string>} */
export const serverSave = (server) => invoke('server_save', { server });
/** @type {(id: string) => Promise<null>} */
export const serverDelete = (id) => invoke('server_delete', { id });

/** @type {() => Promise<ComposeProfile[]>} */
export const composeList = () => invoke('compose_list', {});
/** @type {(id: string) => Promise<ComposeProfile | null>} */
export const composeLoad = (id) => invoke('compose_load', { id });
/** @type {(profile: ComposeProfile) => Promise<string>} */
export const composeSave = (profile) => invoke('compose_save', { profile });
/** @type {(id: string) => Promise<null>} */
export const composeDelete = (id) => invoke('compose_delete', { id });

/** @type {() => Promise<Deployment[]>} */
export const deploymentsList = () => invoke('deployments_list', {});
/** @type {(id: string) => Promise<Deployment | null>} */
export const deploymentLoad = (id) => invoke('deployment_load', { id });
/** @type {(dep: Deployment) => Promise<string>} */
export const deploymentSave = (dep) => invoke('deployment_save', { dep });
/** @type {(id: string) => Promise<null>} */
export const deploymentDelete = (id) => invoke('deployment_delete', { id });

/** @type {(path: string) => Promise<ComposeInfo | null>} */
export const loadComposeByPath = (path) => invoke('load_compose_by_path', { path });
/** @type {(path: string) => Promise<ComposeInfo>} */
export const parseCompose = (path) => invoke('parse_compose', { path });
/** @type {(deploymentId: string) => Promise<HistoryEntry[]>} */
export const historyList = (deploymentId) => invoke('history_list', { deploymentId });

/** @type {(config: DeployConfig) => Promise<RunResult>} */
export const deploy = (config) => invoke('deploy', { config });
/** @type {(historyId: string, sshConfig: SshRuntime) => Promise<RunResult>} */
export const rollback = (historyId, sshConfig) => invoke('rollback', { historyId, sshConfig });
/** @type {() => Promise<null>} */
export const deployCancel = () => invoke('deploy_cancel', {});
/** @type {(sshConfig: SshRuntime) => Promise<{ ok: boolean, message: string }>} */
export const testConnection = (sshConfig) => invoke('test_connection', { sshConfig });

/** @type {(path: string) => Promise<null>} */
export const settingsExport = (path) => invoke('settings_export', { path });
/** @type {(path: string) => Promise<null>} */
export const settingsImport = (path) => invoke('settings_import', { path });

/**
 * The handlers get the event's payload alone.
 * @type {(handler: (chunk: string) => void) => Promise<() => void>}
 */
export const onDeployLog = (handler) => listen('deploy-log', (event) => handler(event.payload));
/** @type {(handler: (step: StepEvent) => void) => Promise<() => void>} */
export const onDeployStep = (handler) => listen('deploy-step', (event) => handler(event.payload));
