// A stand-in shell that keeps records as the record commands do: saves replace
// the record with the same id or append one with a new id, lists and loads
// read back what was saved, deletes remove. Dialogs answer from the queue
// window.__dialogs (a path or null for file dialogs, true/false for message
// dialogs), the connection test from window.__testAnswer ({ok} or {err}), and
// window.__fail[command] = text makes a command reject. Every call is kept on
// window.__bridgeLog.calls.
/** @import { ComposeProfile, Deployment, Server } from '../../src/lib/records.js' */

/** @param {{ servers?: Server[], compose?: ComposeProfile[], deployments?: Deployment[] }} [records] */
export function recordStoreBridge({ servers = [], compose = [], deployments = [] } = {}) {
  return `(() => {
    const store = ${JSON.stringify({ servers, compose, deployments })};
    const log = { calls: [] };
    window.__bridgeLog = log;
    window.__dialogs = [];
    window.__fail = {};
    window.__testAnswer = { ok: { ok: true, message: '연결 성공 · Docker version 20.10.24' } };
    let next = 1;
    const copy = (value) => JSON.parse(JSON.stringify(value));
    const tables = {
      server: { list: 'servers', arg: 'server', prefix: 'srv' },
      compose: { list: 'compose', arg: 'profile', prefix: 'cmp' },
      deployment: { list: 'deployments', arg: 'dep', prefix: 'dep' },
    };
    function save(table, record) {
      const list = store[table.list];
      const id = String(record.id ?? '').trim();
      const at = id === '' ? -1 : list.findIndex((item) => item.id === id);
      if (at >= 0) {
        list[at] = copy(record);
        return id;
      }
      const fresh = { ...copy(record), id: table.prefix + '-new-' + next++ };
      list.push(fresh);
      return fresh.id;
    }
    function answer(command, args) {
      if (command === 'servers_list')
        return store.servers.map((s) => ({ id: s.id, name: s.name, host: s.sshConfig.host, username: s.sshConfig.username }));
      if (command === 'compose_list') return store.compose;
      if (command === 'deployments_list') return store.deployments;
      if (command === 'history_list') return [];
      if (command === 'load_compose_by_path') return null;
      if (command === 'test_connection') {
        if ('err' in window.__testAnswer) throw window.__testAnswer.err;
        return window.__testAnswer.ok;
      }
      if (command.startsWith('plugin:dialog|')) {
        const queued = window.__dialogs.length > 0 ? window.__dialogs.shift() : null;
        if (command === 'plugin:dialog|message') return queued === true ? 'Ok' : 'Cancel';
        return queued;
      }
      const [, kind, verb] = command.match(/^(server|compose|deployment)_(load|save|delete)$/) ?? [];
      if (!kind) throw 'Command ' + command + ' not found';
      const table = tables[kind];
      if (verb === 'load') return store[table.list].find((item) => item.id === args.id) ?? null;
      if (verb === 'save') return save(table, args[table.arg]);
      store[table.list] = store[table.list].filter((item) => item.id !== args.id);
      return null;
    }
    window.__kestravine = {
      invoke(command, args) {
        log.calls.push({ command, args: copy(args ?? {}) });
        if (window.__fail[command]) return Promise.reject(window.__fail[command]);
        try {
          return Promise.resolve(copy(answer(command, args ?? {})));
        } catch (error) {
          return Promise.reject(error);
        }
      },
      listen() {
        return Promise.resolve(() => {});
      },
    };
    window.__store = store;
  })();`;
}

export const servers = () => [
  { id: 'srv-1', name: 'Production', sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: '/home/me/.ssh/id_ed25519', authMethod: 'key' } },
  { id: 'srv-2', name: '스테이징 서버', sshConfig: { host: 'staging.example.net', username: 'root', port: 2222, authMethod: 'password' } },
];

export const compose = () => [
  { id: 'cmp-1', name: 'Web stack', composePath: '/srv/web/docker-compose.yml', envFilePath: '/srv/web/.env.production' },
  { id: 'cmp-2', name: 'api', composePath: '/srv/api/compose.yaml' },
];

export const deployments = () => [
  {
    id: 'dep-1',
    name: 'shop-web production',
    composeProfileId: 'cmp-1',
    serverConfigId: 'srv-1',
    remotePath: '/opt/shop-web',
    buildOptions: { buildArgs: [{ key: 'NODE_ENV', value: 'production' }], buildSecrets: [{ id: 'npmrc', src: './.npmrc' }], platform: 'linux/amd64' },
  },
  { id: 'dep-2', name: 'api staging', composeProfileId: 'cmp-gone', serverConfigId: 'srv-2', remotePath: '/opt/api', buildOptions: { buildArgs: [], buildSecrets: [], platform: 'linux/arm64' } },
  { id: 'dep-3', name: 'orphan', composeProfileId: 'cmp-2', serverConfigId: 'srv-gone', remotePath: '/srv/orphan' },
];
