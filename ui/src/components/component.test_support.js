// Shared fixtures of the component tests.
import { beforeEach, afterEach } from 'vitest';
import { cleanup } from '@testing-library/svelte';
import { localeStore } from '../lib/locale.svelte.js';
import { updateState } from '../lib/update.svelte.js';
import { partialBridge } from '../lib/bridge.test_support.js';

// A stand-in shell: answers commands from a table of functions (or fixed
// values, or promises), records every call, and can hold an answer back until
// the test releases it.
export function recordBridge(handlers) {
  const calls = [];
  window.__kestravine = partialBridge({
    invoke(command, args) {
      calls.push([command, args]);
      const handler = handlers[command];
      if (handler === undefined) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(typeof handler === 'function' ? handler(args) : handler);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => Promise.resolve(() => {}),
    channel: () => ({ id: 1, close() {} }),
  });
  const called = (command) => calls.filter(([name]) => name === command).map(([, args]) => args);
  return { calls, called };
}

/**
 * A promise with its resolve and reject outside.
 * @template [T=unknown]
 * @returns {{ promise: Promise<T>, resolve: (value: T) => void, reject: (reason: unknown) => void }}
 */
export function deferred() {
  /** @type {(value: T) => void} */
  let resolve;
  /** @type {(reason: unknown) => void} */
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export const lists = (servers = [], compose = [], deployments = []) => ({
  servers_list: () => servers,
  compose_list: () => compose,
  deployments_list: () => deployments,
});

// Each test of a screen that shows the update state starts in English with no
// update known, and leaves no screen and no stand-in shell behind.
export function freshUpdateState() {
  beforeEach(() => {
    updateState.updateInfo = null;
    updateState.updateStatus = 'idle';
    updateState.updateProgress = null;
    localeStore.setLocale('en');
  });
  afterEach(() => {
    cleanup();
    delete window.__kestravine;
  });
}
