import { describe, it, expect, afterEach } from 'vitest';
import { DeployScreen } from './deploy_screen.svelte.js';
import { partialBridge } from './bridge.test_support.js';

// Every call waits until the test answers it: calls[i].answer(value) or .fail(text).
function pendingBridge() {
  const calls = [];
  window.__kestravine = partialBridge({
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        calls.push({ command, args, answer: resolve, fail: reject });
      });
    },
  });
  return calls;
}

afterEach(() => {
  delete window.__kestravine;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const records = (n) => ({
  deployment: { id: `d${n}`, name: `dep ${n}`, composeProfileId: `c${n}`, serverConfigId: `s${n}`, remotePath: `/opt/${n}` },
  profile: { id: `c${n}`, name: `stack ${n}`, composePath: `/p${n}/docker-compose.yml` },
  info: { path: `/p${n}/docker-compose.yml`, content: '', images: [{ service: `web${n}`, image: `w${n}`, hasDockerfile: true }] },
  server: { id: `s${n}`, name: `srv ${n}`, sshConfig: { host: `h${n}`, username: 'u', port: 22, authMethod: 'key' } },
  history: [{ id: `h${n}`, version: `${n}`, createdAtMs: n, images: [] }],
});

// Answers the next call, which must be `command`, and lets the load go on.
async function answer(calls, command, value) {
  const call = calls.find((c) => !c.done);
  expect(call?.command).toBe(command);
  call.done = true;
  call.answer(value);
  await settle();
  return call;
}

async function answerAll(calls, r) {
  await answer(calls, 'deployment_load', r.deployment);
  await answer(calls, 'compose_load', r.profile);
  await answer(calls, 'load_compose_by_path', r.info);
  await answer(calls, 'server_load', r.server);
  await answer(calls, 'history_list', r.history);
}

const held = (screen) => [screen.deployment?.id, screen.profile?.id, screen.composeInfo?.path, screen.server?.id, screen.history.map((h) => h.id)];

describe('DeployScreen.load', () => {
  it('makes the five calls in order with the ids of the records before, and selects every image', async () => {
    const calls = pendingBridge();
    const screen = new DeployScreen();
    const r = records(1);
    screen.load('d1');
    await answerAll(calls, r);
    expect(calls.map((c) => [c.command, c.args])).toEqual([
      ['deployment_load', { id: 'd1' }],
      ['compose_load', { id: 'c1' }],
      ['load_compose_by_path', { path: '/p1/docker-compose.yml' }],
      ['server_load', { id: 's1' }],
      ['history_list', { deploymentId: 'd1' }],
    ]);
    expect(held(screen)).toEqual(['d1', 'c1', '/p1/docker-compose.yml', 's1', ['h1']]);
    expect(screen.selected).toEqual([true]);
    expect(screen.loading).toBe(false);
  });

  it.each([
    ['the loads answer in order', [1, 2]],
    ['the first load answers last', [2, 1]],
  ])('holds only the records of the deployment opened last when %s', async (_, order) => {
    const calls = pendingBridge();
    const screen = new DeployScreen();
    screen.load('d1');
    screen.password = 'typed for d1';
    screen.load('d2');
    expect(screen.password).toBe('');
    const [first, second] = [calls[0], calls[1]];
    const byLoad = { 1: first, 2: second };
    // Each load's deployment answer, in the order given; later calls of the
    // stale load never happen.
    for (const n of order) {
      byLoad[n].done = true;
      byLoad[n].answer(records(n).deployment);
      await settle();
    }
    const r = records(2);
    await answer(calls, 'compose_load', r.profile);
    expect(calls.filter((c) => c.command === 'compose_load').map((c) => c.args.id)).toEqual(['c2']);
    await answer(calls, 'load_compose_by_path', r.info);
    await answer(calls, 'server_load', r.server);
    await answer(calls, 'history_list', r.history);
    expect(held(screen)).toEqual(['d2', 'c2', '/p2/docker-compose.yml', 's2', ['h2']]);
  });

  it('drops the answers of a load overtaken midway, whatever they are', async () => {
    const calls = pendingBridge();
    const screen = new DeployScreen();
    const one = records(1);
    screen.load('d1');
    await answer(calls, 'deployment_load', one.deployment);
    await answer(calls, 'compose_load', one.profile);
    const staleCompose = calls.at(-1);
    expect(staleCompose.command).toBe('load_compose_by_path');
    staleCompose.done = true;
    screen.load('d2');
    await answerAll(calls, records(2));
    staleCompose.answer(one.info);
    await settle();
    expect(held(screen)).toEqual(['d2', 'c2', '/p2/docker-compose.yml', 's2', ['h2']]);
    expect(calls.filter((c) => c.command === 'server_load').map((c) => c.args.id)).toEqual(['s2']);
  });

  it('goes on without a compose analysis when the file is gone, holding why, and stops at a rejected call', async () => {
    const calls = pendingBridge();
    const screen = new DeployScreen();
    const r = records(3);
    screen.load('d3');
    await answer(calls, 'deployment_load', r.deployment);
    await answer(calls, 'compose_load', r.profile);
    await answer(calls, 'load_compose_by_path', null);
    const strict = calls.find((c) => !c.done);
    expect([strict.command, strict.args]).toEqual(['parse_compose', { path: '/p3/docker-compose.yml' }]);
    strict.done = true;
    strict.fail('compose 파일 읽기 실패: No such file or directory (os error 2)');
    await settle();
    await answer(calls, 'server_load', r.server);
    await answer(calls, 'history_list', r.history);
    expect(held(screen)).toEqual(['d3', 'c3', undefined, 's3', ['h3']]);
    expect(screen.composeError).toBe('compose 파일 읽기 실패: No such file or directory (os error 2)');

    screen.load('d3');
    await answer(calls, 'deployment_load', r.deployment);
    const rejected = calls.find((c) => !c.done);
    rejected.done = true;
    rejected.fail('deployments.json 읽기 실패: denied');
    await settle();
    expect(calls.filter((c) => !c.done)).toEqual([]);
    expect(held(screen)).toEqual(['d3', undefined, undefined, undefined, []]);
    expect([screen.composeError, screen.loading]).toEqual(['', false]);
  });

  it('ends at once for an empty id or a deployment that no longer exists', async () => {
    const calls = pendingBridge();
    const screen = new DeployScreen();
    await screen.load('');
    expect(calls).toEqual([]);
    screen.load('gone');
    await answer(calls, 'deployment_load', null);
    expect(calls).toHaveLength(1);
    expect([screen.deployment, screen.loading]).toEqual([null, false]);
  });
});

describe('DeployScreen.reloadHistory', () => {
  it('sets the list of the deployment on screen only, and the last answer of two', async () => {
    const calls = pendingBridge();
    const screen = new DeployScreen();
    screen.load('d1');
    await answerAll(calls, records(1));
    screen.reloadHistory();
    screen.reloadHistory();
    const [older, newer] = calls.slice(-2);
    newer.answer([{ id: 'new' }]);
    await settle();
    older.answer([{ id: 'old' }]);
    await settle();
    expect(screen.history).toEqual([{ id: 'new' }]);

    screen.reloadHistory();
    const overtaken = calls.at(-1);
    screen.load('d2');
    overtaken.answer([{ id: 'for d1' }]);
    await settle();
    expect(screen.history).toEqual([]);
  });
});
