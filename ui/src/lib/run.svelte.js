import { messageOf } from './bridge.js';
import { deploy, rollback, deployCancel, onDeployLog, onDeployStep } from './commands.js';
import { RunLog } from './run_log.svelte.js';

/** @import { DeployConfig, RunResult, SshRuntime } from './records.js' */

export const STEPS = Object.freeze([
  'start',
  'build',
  'transfer-images',
  'transfer-config',
  'run-compose',
  'health',
  'done',
]);

const STATUS_CLEAR_MS = 2200;

// The one run of the page: its phase, step statuses and log outlive the run
// screen so the sidebar and later visits can show them.
class RunStore {
  phase = $state('idle');
  deploying = $derived(this.phase !== 'idle');
  /** @type {Record<string, string>} */
  stepStatus = $state({});
  log = new RunLog();
  statusKey = $state('');
  activeId = $state('');
  activeName = $state('');
  hasRun = $state(false);
  // Runs finished so far.
  finishSeq = 0;
  steps = STEPS;
  // The message of the step that failed the current or last run, "" while none did;
  // shown beside the pills, since the log that also holds it starts collapsed.
  failure = $state('');
  /**
   * How the last run failed, kept for the top of the run screen until the next run starts:
   * the failure key of the run's kind, the step that failed ("" when none reported one) and
   * the message; null while the last run did not fail.
   * @type {{ key: string, step: string, message: string } | null}
   */
  failedRun = $state.raw(null);

  #runCounter = 0;
  /** @type {Set<() => void>} */
  #finishListeners = new Set();
  #started = false;

  init = async () => {
    if (this.#started) return;
    this.#started = true;
    await onDeployLog((chunk) => this.log.append(chunk));
    await onDeployStep(({ step, status, detail }) => {
      this.setStepStatus(step, status);
      if (status === 'error' && detail && !this.failure) this.failure = detail;
    });
  };

  /** @type {(step: string, status: string) => void} */
  setStepStatus = (step, status) => {
    const next = { ...this.stepStatus, [step]: status };
    if (status === 'active' || (status === 'error' && step !== 'done')) {
      for (const earlier of this.steps.slice(0, Math.max(0, this.steps.indexOf(step)))) {
        if (next[earlier] !== 'done') next[earlier] = 'done';
      }
    }
    this.stepStatus = next;
  };

  /** @type {(config: DeployConfig, id: string, name: string) => Promise<RunResult>} */
  run = (config, id, name) =>
    this.#drive('deploying', id, name, () => deploy(config), ['deploy.deploySuccess', 'deploy.deployFail']);

  /** @type {(historyId: string, sshConfig: SshRuntime, id: string, name: string) => Promise<RunResult>} */
  runRollback = (historyId, sshConfig, id, name) =>
    this.#drive('rollingBack', id, name, () => rollback(historyId, sshConfig), [
      'deploy.rollbackSuccess',
      'deploy.rollbackFail',
    ]);

  /**
   * Calls listener() after each run ends; returns the function that stops it.
   * @type {(listener: () => void) => () => void}
   */
  onFinish = (listener) => {
    this.#finishListeners.add(listener);
    return () => this.#finishListeners.delete(listener);
  };

  cancel = () => {
    deployCancel().catch(() => {});
  };

  get logText() {
    return this.log.text;
  }

  clearLog = () => {
    this.log.clear();
  };

  /**
   * @param {RunResult | undefined} result
   * @param {string} key
   */
  #failureOf(result, key) {
    const step = this.steps.find((name) => name !== 'done' && this.stepStatus[name] === 'error') ?? '';
    return { key, step, message: this.failure || result?.error || '' };
  }

  /**
   * @param {string} phase
   * @param {string} id
   * @param {string} name
   * @param {() => Promise<RunResult>} call
   * @param {[string, string]} keys the status texts of a success and a failure
   * @returns {Promise<RunResult>}
   */
  async #drive(phase, id, name, call, [successKey, failKey]) {
    this.stepStatus = Object.fromEntries(this.steps.map((step) => [step, 'pending']));
    this.log.clear();
    this.failure = '';
    this.failedRun = null;
    this.hasRun = true;
    this.phase = phase;
    this.statusKey = phase === 'rollingBack' ? 'deploy.rollingBack' : 'deploy.deploying';
    this.activeId = id;
    this.activeName = name;
    this.#runCounter += 1;
    let result;
    try {
      result = await call();
      this.statusKey = result?.success ? successKey : failKey;
    } catch (error) {
      const message = messageOf(error);
      this.log.append(`\n❌ Error: ${message}\n`);
      this.statusKey = failKey;
      result = { success: false, error: message };
    }
    if (!result?.success) this.failedRun = this.#failureOf(result, failKey);
    this.phase = 'idle';
    this.finishSeq += 1;
    for (const listener of this.#finishListeners) listener();
    const mine = ++this.#runCounter;
    setTimeout(() => {
      if (this.#runCounter === mine) this.statusKey = '';
    }, STATUS_CLEAR_MS);
    return result;
  }
}

export const runStore = new RunStore();
