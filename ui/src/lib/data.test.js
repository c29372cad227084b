import { describe, it, expect, afterEach } from 'vitest';
import { dataStore } from './data.svelte.js';
import { partialBridge } from './bridge.test_support.js';

function bridge(answers) {
  const calls = [];
  window.__kestravine = partialBridge({
    invoke(command, args) {
      calls.push([command, args]);
      const answer = answers[command];
      return 'err' in answer ? Promise.reject(answer.err) : Promise.resolve(answer.ok);
    },
  });
  return calls;
}

afterEach(() => {
  delete window.__kestravine;
});

describe('dataStore.refresh', () => {
  it('replaces all three lists and sets loaded', async () => {
    const calls = bridge({
      deployments_list: { ok: [{ id: 'd' }] },
      servers_list: { ok: [{ id: 's' }] },
      compose_list: { ok: [{ id: 'c' }] },
    });
    await dataStore.refresh();
    expect(calls.map(([command]) => command).sort()).toEqual(['compose_list', 'deployments_list', 'servers_list']);
    expect(calls.every(([, args]) => Object.keys(args).length === 0)).toBe(true);
    expect(dataStore.deployments).toEqual([{ id: 'd' }]);
    expect(dataStore.servers).toEqual([{ id: 's' }]);
    expect(dataStore.compose).toEqual([{ id: 'c' }]);
    expect(dataStore.loaded).toBe(true);
  });

  it('changes no list when one of the three fails', async () => {
    bridge({
      deployments_list: { ok: [{ id: 'd2' }] },
      servers_list: { err: 'servers.json 파싱 실패: expected value at line 1 column 1' },
      compose_list: { ok: [] },
    });
    await expect(dataStore.refresh()).rejects.toBe('servers.json 파싱 실패: expected value at line 1 column 1');
    expect(dataStore.deployments).toEqual([{ id: 'd' }]);
    expect(dataStore.servers).toEqual([{ id: 's' }]);
    expect(dataStore.compose).toEqual([{ id: 'c' }]);
    expect(dataStore.loaded).toBe(true);
  });
});
