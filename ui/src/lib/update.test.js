import { describe, it, expect, afterEach, beforeEach, vi } from 'vitest';
import { downloadPercent } from './update.svelte.js';
import { partialBridge } from './bridge.test_support.js';

/** @import { FoundUpdate } from './updater.js' */

// Each test of the update road imports the store afresh; a loaded machine needs more than the default.
vi.setConfig({ testTimeout: 20000 });

/**
 * A stand-in shell: answers by command, keeps the download's channel handler
 * and lets the test settle the download when it chooses.
 * @param {{ check?: FoundUpdate | null | (() => Promise<FoundUpdate | null>) }} [answers]
 */
function shell({ check = { rid: 1, version: '1.3.0', body: 'Notes' } } = {}) {
  const calls = [];
  const host = {
    calls,
    channels: new Map(),
    check,
    download: null,
    invoke(command, args) {
      calls.push([command, args]);
      if (command === 'plugin:updater|check') {
        return typeof host.check === 'function' ? host.check() : Promise.resolve(host.check);
      }
      if (command === 'plugin:updater|download_and_install') {
        return new Promise((resolve, reject) => (host.download = { resolve, reject, channel: args.onEvent }));
      }
      if (command === 'plugin:process|restart') return new Promise(() => {});
      return Promise.resolve(null);
    },
    channel(handler) {
      const id = host.channels.size + 1;
      host.channels.set(id, handler);
      return { id, close: () => host.channels.delete(id) };
    },
    send(event, data) {
      host.channels.get(host.download.channel)(data === undefined ? { event } : { event, data });
    },
    count: (command) => calls.filter(([name]) => name === command).length,
  };
  window.__kestravine = partialBridge(host);
  return host;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// The held handle and the start-up flag are module state: each test of the
// update road gets a fresh module.
let update;
const freshModule = async () => {
  vi.resetModules();
  update = await import('./update.svelte.js');
};

afterEach(() => {
  delete window.__kestravine;
  vi.restoreAllMocks();
});

describe('downloadPercent', () => {
  it.each([
    [{ downloaded: 1, contentLength: 3 }, 33],
    [{ downloaded: 2, contentLength: 3 }, 67],
    [{ downloaded: 1, contentLength: 8 }, 13],
    [{ downloaded: 3, contentLength: 3 }, 100],
    [{ downloaded: 4, contentLength: 3 }, 100],
    [{ downloaded: 0, contentLength: 3 }, 0],
    [{ downloaded: 5, contentLength: 0 }, null],
    [{ downloaded: 5, contentLength: null }, null],
    [null, null],
  ])('%o shows %s', (progress, percent) => {
    expect(downloadPercent(progress)).toBe(percent);
  });
});

describe('checkForUpdate', () => {
  beforeEach(freshModule);
  it('describes the update, holds its handle and releases it at the next check', async () => {
    const host = shell();
    await expect(update.checkForUpdate()).resolves.toEqual({ latestVersion: '1.3.0', updateLog: 'Notes' });
    host.check = { rid: 2, version: '1.4.0', body: '' };
    await expect(update.checkForUpdate()).resolves.toEqual({ latestVersion: '1.4.0' });
    host.check = null;
    await expect(update.checkForUpdate()).resolves.toBeNull();
    expect(host.calls.filter(([name]) => name === 'plugin:resources|close')).toEqual([
      ['plugin:resources|close', { rid: 1 }],
      ['plugin:resources|close', { rid: 2 }],
    ]);
  });

  it('reads a failed check as no update, with the console warning', async () => {
    const host = shell();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.check = () => Promise.reject('cannot reach https://u.test/: timeout');
    await expect(update.checkForUpdate()).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith('[updater] version check failed:', 'cannot reach https://u.test/: timeout');
  });

  it('tells the version card a check without an answer from one that found nothing', async () => {
    const host = shell();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.check = () => Promise.reject('error sending request');
    await expect(update.checkForUpdateOutcome()).resolves.toEqual({ info: null, failed: true });
    host.check = null;
    await expect(update.checkForUpdateOutcome()).resolves.toEqual({ info: null, failed: false });
  });

  it('checks once at start-up', async () => {
    const host = shell();
    await update.updateState.checkAtStartup();
    await update.updateState.checkAtStartup();
    expect(host.count('plugin:updater|check')).toBe(1);
    expect(update.updateState.updateInfo).toEqual({ latestVersion: '1.3.0', updateLog: 'Notes' });
  });
});

describe('installUpdate', () => {
  beforeEach(freshModule);
  it('moves through downloading and installing with the progress, then restarts', async () => {
    const host = shell();
    const state = update.updateState;
    await update.checkForUpdate();
    state.installUpdate();
    await flush();
    expect(state.updateStatus).toBe('downloading');
    expect(state.updateProgress).toEqual({ downloaded: 0, contentLength: null });
    expect(host.download.channel).toBeTypeOf('number');

    host.send('Started', { contentLength: 3 });
    host.send('Progress', { chunkLength: 1 });
    expect(state.updateProgress).toEqual({ downloaded: 1, contentLength: 3 });
    expect(state.updateStatus).toBe('downloading');

    // Calls while downloading or installing are ignored.
    state.installUpdate();
    host.send('Progress', { chunkLength: 3 });
    expect(state.updateProgress).toEqual({ downloaded: 4, contentLength: 3 });
    expect(state.updateStatus).toBe('installing');
    expect(update.downloadPercent(state.updateProgress)).toBe(100);
    state.installUpdate();
    expect(host.count('plugin:updater|download_and_install')).toBe(1);

    host.send('Finished');
    host.download.resolve(null);
    await flush();
    expect(host.count('plugin:process|restart')).toBe(1);
    expect(state.updateStatus).toBe('installing');
    expect(host.channels.size).toBe(0);
    expect(host.calls.find(([name]) => name === 'plugin:updater|download_and_install')[1].rid).toBe(1);
  });

  it('a download without a length stays without a percentage', async () => {
    const host = shell();
    await update.checkForUpdate();
    update.updateState.installUpdate();
    await flush();
    host.send('Started', {});
    host.send('Progress', { chunkLength: 10 });
    expect(update.updateState.updateProgress).toEqual({ downloaded: 10, contentLength: null });
    expect(update.updateState.updateStatus).toBe('downloading');
    expect(update.downloadPercent(update.updateState.updateProgress)).toBeNull();
  });

  it('ends in "error" on a failure and starts again on the next call', async () => {
    const host = shell();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const state = update.updateState;
    await update.checkForUpdate();
    const first = state.installUpdate();
    await flush();
    host.download.reject('the update package does not match its signature');
    await first;
    expect(state.updateStatus).toBe('error');
    expect(error).toHaveBeenCalledWith(
      '[tivlanlabs] update install failed:',
      'the update package does not match its signature',
    );

    state.installUpdate();
    await flush();
    expect(state.updateStatus).toBe('downloading');
    expect(state.updateProgress).toEqual({ downloaded: 0, contentLength: null });
    expect(host.count('plugin:updater|download_and_install')).toBe(2);
  });

  it('fails with the no-handle message when no check holds one', async () => {
    const host = shell();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await update.updateState.installUpdate();
    expect(update.updateState.updateStatus).toBe('error');
    expect(error.mock.calls[0][1].message).toBe(update.NO_HANDLE_MESSAGE);
    expect(host.count('plugin:updater|download_and_install')).toBe(0);
  });
});
