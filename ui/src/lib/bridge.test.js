import { describe, it, expect, afterEach, vi } from 'vitest';
import { invoke, listen, invokePlugin } from './bridge.js';
import { partialBridge } from './bridge.test_support.js';

afterEach(() => {
  delete window.__kestravine;
});

describe('bridge', () => {
  it('passes the command and arguments through and resolves with the result', async () => {
    const host = { invoke: vi.fn().mockResolvedValue([{ id: 'a' }]) };
    window.__kestravine = partialBridge(host);
    await expect(invoke('servers_list', { x: ' 1 ' })).resolves.toEqual([{ id: 'a' }]);
    expect(host.invoke).toHaveBeenCalledWith('servers_list', { x: ' 1 ' });
  });

  it.each([
    ['a text', 'Command no_such not found', 'Command no_such not found'],
    ['an Error', new Error('plugin updater not found'), 'plugin updater not found'],
  ])('rejects with the message text when the shell rejects with %s', async (_, thrown, text) => {
    window.__kestravine = partialBridge({ invoke: () => Promise.reject(thrown) });
    await expect(invoke('x', {})).rejects.toBe(text);
  });

  it('rejects with a text when the shell is missing', async () => {
    await expect(invoke('servers_list')).rejects.toBe('Kestravine bridge is not available');
  });

  it('names facility commands plugin:NAME|COMMAND', async () => {
    const host = { invoke: vi.fn().mockResolvedValue('1.2.1') };
    window.__kestravine = partialBridge(host);
    await invokePlugin('app', 'version');
    expect(host.invoke).toHaveBeenCalledWith('plugin:app|version', {});
  });

  it('hands back the unlisten function', async () => {
    const stop = vi.fn();
    window.__kestravine = partialBridge({ listen: vi.fn().mockResolvedValue(stop) });
    const unlisten = await listen('deploy-step', () => {});
    unlisten();
    expect(stop).toHaveBeenCalled();
  });
});
