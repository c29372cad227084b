import { describe, it, expect, afterEach } from 'vitest';
import {
  confirmDialog,
  pickComposeFile,
  pickEnvFile,
  pickSshKey,
  pickExportPath,
  pickImportFile,
  exportFileName,
} from './dialog.js';
import { partialBridge } from './bridge.test_support.js';

function bridge(answer) {
  const calls = [];
  window.__kestravine = partialBridge({
    invoke(command, args) {
      calls.push([command, args]);
      return Promise.resolve(answer);
    },
  });
  return calls;
}

afterEach(() => {
  delete window.__kestravine;
});

describe('confirmDialog', () => {
  it('shows the standard pair for a title and confirms only on Ok', async () => {
    const calls = bridge('Ok');
    await expect(confirmDialog('Delete server "a"?', 'Delete server')).resolves.toBe(true);
    expect(calls).toEqual([
      ['plugin:dialog|message', { message: 'Delete server "a"?', title: 'Delete server', kind: undefined, buttons: 'OkCancel' }],
    ]);
  });

  it.each([
    ['Cancel', { title: 'T', kind: 'warning' }, false],
    [null, { title: 'T', kind: 'warning' }, false],
    ['Ok', { title: 'T', kind: 'warning' }, true],
    ['Replace', { title: 'T', kind: 'warning', okLabel: 'Replace' }, true],
    ['Ok', { title: 'T', kind: 'warning', okLabel: 'Replace' }, false],
    ['Ok', { title: 'T', kind: 'warning', cancelLabel: 'Keep' }, true],
  ])('answer %j with %j confirms: %s', async (answer, options, expected) => {
    bridge(answer);
    await expect(confirmDialog('m', options)).resolves.toBe(expected);
  });

  it('sends custom labels with their defaults', async () => {
    const calls = bridge('Keep');
    await confirmDialog('m', { title: 'T', kind: 'warning', cancelLabel: 'Keep' });
    expect(calls[0][1].buttons).toEqual({ ok: 'Ok', cancel: 'Keep' });
  });
});

describe('pickers', () => {
  it.each([
    [['/a/compose.yml', '/b.yml'], '/a/compose.yml'],
    [[], null],
    ['/a/compose.yml', '/a/compose.yml'],
    [null, null],
    [{ path: '/x' }, null],
  ])('an open dialog answer %j gives %j', async (answer, expected) => {
    bridge(answer);
    await expect(pickComposeFile()).resolves.toBe(expected);
  });

  it.each([
    [pickComposeFile, [], [{ name: 'Docker Compose', extensions: ['yml', 'yaml'] }, { name: 'All Files', extensions: ['*'] }], undefined],
    [pickEnvFile, ['/srv/app'], [{ name: 'Env files', extensions: ['env', '*'] }, { name: 'All Files', extensions: ['*'] }], '/srv/app'],
    [pickEnvFile, [], [{ name: 'Env files', extensions: ['env', '*'] }, { name: 'All Files', extensions: ['*'] }], undefined],
    [pickSshKey, [], [{ name: 'SSH Keys', extensions: ['pem', 'key', 'pub', '*'] }, { name: 'All Files', extensions: ['*'] }], undefined],
    [pickImportFile, [], [{ name: 'JSON', extensions: ['json'] }, { name: 'All Files', extensions: ['*'] }], undefined],
  ])('%o opens a single-file dialog with its filters', async (picker, args, filters, defaultPath) => {
    const calls = bridge(null);
    await picker(...args);
    const [[command, sent]] = calls;
    expect(command).toBe('plugin:dialog|open');
    expect(sent).toEqual({ filters, multiple: false, directory: false, ...(defaultPath ? { defaultPath } : {}) });
  });

  it('proposes the export name in the save dialog and gives null when cancelled', async () => {
    const calls = bridge(null);
    await expect(pickExportPath('kestravine-settings-2026-12-16.json')).resolves.toBeNull();
    expect(calls).toEqual([
      ['plugin:dialog|save', { filters: [{ name: 'JSON', extensions: ['json'] }], defaultPath: 'kestravine-settings-2026-12-16.json' }],
    ]);
    bridge('/home/me/backup.json');
    await expect(pickExportPath('x.json')).resolves.toBe('/home/me/backup.json');
  });

  it('names the export file by the UTC date', () => {
    expect(exportFileName(new Date(Date.UTC(2026, 0, 5, 23, 59)))).toBe('kestravine-settings-2026-01-05.json');
  });
});
