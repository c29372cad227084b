import { describe, it, expect, afterEach } from 'vitest';
import { render } from '@testing-library/svelte';
import AppRoot from './AppRoot.svelte';
import LogoMark from './LogoMark.svelte';
import { partialBridge } from '../lib/bridge.test_support.js';

afterEach(() => {
  delete window.__kestravine;
});

function standInBridge() {
  const calls = [];
  window.__kestravine = partialBridge({
    invoke: (command) => {
      calls.push(command);
      return Promise.resolve([]);
    },
    listen: (event) => {
      calls.push(`listen ${event}`);
      return Promise.resolve(() => {});
    },
  });
  return calls;
}

// Each child's own class, without the scoping class its styles add.
const classes = (element) => [...element.children].map((child) => child.classList[0]);

describe('AppRoot', () => {
  // The run store is page-wide, so its one start-up is seen by the first mount only.
  it('lays out the sidebar, then the banner above the workspace; starts the run store and refreshes', async () => {
    const calls = standInBridge();
    // Any component stands in for the update banner here.
    const { container } = render(AppRoot, { banner: LogoMark });
    const shell = container.querySelector('.app-shell');
    expect(classes(shell)).toEqual(['sidebar', 'main-col']);
    expect(classes(shell.querySelector('.main-col'))).toEqual(['logo-mark', 'workspace']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.filter((call) => call.startsWith('listen'))).toEqual(['listen deploy-log', 'listen deploy-step']);
    expect(calls).toEqual(expect.arrayContaining(['deployments_list', 'servers_list', 'compose_list']));
    expect(calls.filter((call) => call === 'plugin:updater|check')).toHaveLength(1);
  });

  it('without a banner the workspace is the whole main column', () => {
    standInBridge();
    const { container } = render(AppRoot);
    expect(classes(container.querySelector('.main-col'))).toEqual(['workspace']);
  });
});
