import { describe, it, expect, afterEach, vi } from 'vitest';
import { runStore, STEPS } from './run.svelte.js';
import { partialBridge } from './bridge.test_support.js';

/** @import { DeployConfig, RunResult, SshRuntime } from './records.js' */

// The store hands the request and the SSH settings on untouched, so a part of one will do.
const request = (/** @type {Partial<DeployConfig>} */ fields) => /** @type {DeployConfig} */ (fields);
const ssh = (/** @type {Partial<SshRuntime>} */ fields) => /** @type {SshRuntime} */ (fields);

// The store listens once for the whole file, through the first bridge.
const listeners = {};

function bridge(handler) {
  window.__kestravine = partialBridge({
    invoke: handler,
    listen(event, callback) {
      listeners[event] = callback;
      return Promise.resolve(() => {});
    },
  });
  return listeners;
}

afterEach(() => {
  delete window.__kestravine;
  vi.useRealTimers();
});

const statuses = () => STEPS.map((step) => runStore.stepStatus[step] ?? '-');

describe('runStore', () => {
  it('follows a run that fails at the build step', async () => {
    /** @type {(result: RunResult) => void} */
    let finish;
    const listeners = bridge(() => new Promise((resolve) => (finish = resolve)));
    await runStore.init();
    const run = runStore.run(request({ deploymentId: 'd1' }), 'd1', 'shop-web');
    expect(runStore.deploying).toBe(true);
    expect(runStore.statusKey).toBe('deploy.deploying');
    expect([runStore.activeId, runStore.activeName, runStore.hasRun]).toEqual(['d1', 'shop-web', true]);

    const step = (name, status) => listeners['deploy-step']({ event: 'deploy-step', payload: { step: name, status } });
    step('start', 'active');
    step('build', 'active');
    listeners['deploy-log']({ event: 'deploy-log', payload: 'building web\n' });
    step('build', 'error');
    step('done', 'error');
    expect(statuses()).toEqual(['done', 'error', 'pending', 'pending', 'pending', 'pending', 'error']);
    expect(runStore.logText).toBe('building web\n');

    finish({ success: false, error: 'build failed' });
    await expect(run).resolves.toEqual({ success: false, error: 'build failed' });
    expect(runStore.deploying).toBe(false);
    expect(runStore.statusKey).toBe('deploy.deployFail');
  });

  it('keeps the failed step\'s message past the status timer, until the next run starts', async () => {
    vi.useFakeTimers();
    /** @type {(result: RunResult) => void} */
    let finish;
    const listeners = bridge(() => new Promise((resolve) => (finish = resolve)));
    await runStore.init();
    const step = (name, status, detail) =>
      listeners['deploy-step']({ event: 'deploy-step', payload: detail === undefined ? { step: name, status } : { step: name, status, detail } });
    const first = runStore.run(request({}), 'd1', 'a');
    step('start', 'done');
    step('transfer-images', 'error', '비밀번호 인증 실패: 인증이 거부되었습니다');
    step('done', 'error', 'the same message, reported for the run');
    finish({ success: false, error: '비밀번호 인증 실패: 인증이 거부되었습니다' });
    await first;
    vi.advanceTimersByTime(5000);
    expect([runStore.statusKey, runStore.failure]).toEqual(['', '비밀번호 인증 실패: 인증이 거부되었습니다']);

    const second = runStore.run(request({}), 'd1', 'a');
    expect(runStore.failure).toBe('');
    step('start', 'active');
    step('done', 'done');
    finish({ success: true });
    await second;
    expect(runStore.failure).toBe('');
  });

  it('turns a rejected rollback into a failed result with one log line', async () => {
    bridge(() => Promise.reject('Command rollback not found'));
    const before = runStore.finishSeq;
    const result = await runStore.runRollback('h1', ssh({ host: 'x' }), 'd2', 'api');
    expect(result).toEqual({ success: false, error: 'Command rollback not found' });
    expect(runStore.logText).toBe('\n❌ Error: Command rollback not found\n');
    expect(runStore.statusKey).toBe('deploy.rollbackFail');
    expect(runStore.finishSeq).toBe(before + 1);
    expect(runStore.phase).toBe('idle');
  });

  it('keeps the status of a run started within 2200 ms of the last finish', async () => {
    vi.useFakeTimers();
    /** @type {(result: RunResult) => void} */
    let finish;
    bridge(() => new Promise((resolve) => (finish = resolve)));
    const first = runStore.run(request({}), 'd1', 'a');
    finish({ success: true });
    await first;
    expect(runStore.statusKey).toBe('deploy.deploySuccess');
    vi.advanceTimersByTime(1000);
    const second = runStore.runRollback('h', ssh({}), 'd1', 'a');
    vi.advanceTimersByTime(1500);
    expect(runStore.statusKey).toBe('deploy.rollingBack');
    finish({ success: true });
    await second;
    vi.advanceTimersByTime(2199);
    expect(runStore.statusKey).toBe('deploy.rollbackSuccess');
    vi.advanceTimersByTime(1);
    expect(runStore.statusKey).toBe('');
  });
});
