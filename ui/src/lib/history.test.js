import { describe, it, expect, afterEach } from 'vitest';
import { loadRecentHistory, shortVersion } from './history.js';
import { partialBridge } from './bridge.test_support.js';

const entry = (id, createdAtMs) => ({ id, createdAtMs, version: `17658000${id}` });

function bridge(histories) {
  window.__kestravine = partialBridge({
    invoke(command, { deploymentId }) {
      expect(command).toBe('history_list');
      const answer = histories[deploymentId];
      return typeof answer === 'string' ? Promise.reject(answer) : Promise.resolve(answer);
    },
  });
}

afterEach(() => {
  delete window.__kestravine;
});

describe('loadRecentHistory', () => {
  const deployments = [
    { id: 'a', name: 'alpha' },
    { id: 'b', name: 'beta' },
    { id: 'c', name: 'gamma' },
  ];

  it('sorts newest first, keeps the deployments order on equal times and skips unreadable histories', async () => {
    bridge({
      a: [entry('a1', 300), entry('a2', 100)],
      b: 'deploy-history.json 파싱 실패: trailing characters at line 1 column 3',
      c: [entry('c1', 300), entry('c2', 200)],
    });
    const rows = await loadRecentHistory(deployments);
    expect(rows.map((row) => [row.id, row.deploymentName])).toEqual([
      ['a1', 'alpha'],
      ['c1', 'gamma'],
      ['c2', 'gamma'],
      ['a2', 'alpha'],
    ]);
  });

  it('cuts at the limit, 8 when none is given', async () => {
    bridge({
      a: Array.from({ length: 6 }, (_, i) => entry(`a${i}`, 1000 - i)),
      b: Array.from({ length: 6 }, (_, i) => entry(`b${i}`, 500 - i)),
      c: [],
    });
    expect((await loadRecentHistory(deployments)).length).toBe(8);
    expect((await loadRecentHistory(deployments, 100)).length).toBe(12);
    expect((await loadRecentHistory(deployments, 3)).map((row) => row.id)).toEqual(['a0', 'a1', 'a2']);
  });

  it('gives nothing for no deployments', async () => {
    expect(await loadRecentHistory([])).toEqual([]);
  });
});

describe('shortVersion', () => {
  it.each([
    ['1765800000123', '#000123'],
    ['42', '#42'],
  ])('%s gives %s', (version, expected) => {
    expect(shortVersion(version)).toBe(expected);
  });
});
