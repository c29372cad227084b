import { describe, it, expect, afterEach } from 'vitest';
import * as commands from './commands.js';
import { partialBridge } from './bridge.test_support.js';

afterEach(() => {
  delete window.__kestravine;
});

describe('command wrappers', () => {
  const server = { id: ' s ', name: 'n' };
  it.each([
    ['serversList', [], 'servers_list', {}],
    ['serverLoad', ['s1'], 'server_load', { id: 's1' }],
    ['serverSave', [server], 'server_save', { server }],
    ['serverDelete', ['s1'], 'server_delete', { id: 's1' }],
    ['composeList', [], 'compose_list', {}],
    ['composeLoad', ['c1'], 'compose_load', { id: 'c1' }],
    ['composeSave', [{ id: '' }], 'compose_save', { profile: { id: '' } }],
    ['composeDelete', ['c1'], 'compose_delete', { id: 'c1' }],
    ['deploymentsList', [], 'deployments_list', {}],
    ['deploymentLoad', ['d1'], 'deployment_load', { id: 'd1' }],
    ['deploymentSave', [{ id: 'd1' }], 'deployment_save', { dep: { id: 'd1' } }],
    ['deploymentDelete', ['d1'], 'deployment_delete', { id: 'd1' }],
    ['loadComposeByPath', ['/a.yml'], 'load_compose_by_path', { path: '/a.yml' }],
    ['historyList', ['d1'], 'history_list', { deploymentId: 'd1' }],
    ['deploy', [{ deploymentId: 'd1' }], 'deploy', { config: { deploymentId: 'd1' } }],
    ['rollback', ['h1', { host: 'h' }], 'rollback', { historyId: 'h1', sshConfig: { host: 'h' } }],
    ['deployCancel', [], 'deploy_cancel', {}],
    ['testConnection', [{ host: 'h' }], 'test_connection', { sshConfig: { host: 'h' } }],
    ['settingsExport', ['/b.json'], 'settings_export', { path: '/b.json' }],
    ['settingsImport', ['/b.json'], 'settings_import', { path: '/b.json' }],
  ])('%s sends %s with exactly its argument keys', async (wrapper, args, command, sent) => {
    const calls = [];
    window.__kestravine = partialBridge({ invoke: (...call) => (calls.push(call), Promise.resolve(null)) });
    await commands[wrapper](...args);
    expect(calls).toEqual([[command, sent]]);
  });

  it('hands the event handlers the payload alone', async () => {
    const seen = [];
    window.__kestravine = partialBridge({
      listen(event, handler) {
        handler({ event, id: 1, payload: event === 'deploy-log' ? 'line\n' : { step: 'build', status: 'active' } });
        return Promise.resolve(() => {});
      },
    });
    await commands.onDeployLog((payload) => seen.push(payload));
    await commands.onDeployStep((payload) => seen.push(payload));
    expect(seen).toEqual(['line\n', { step: 'build', status: 'active' }]);
  });
});
