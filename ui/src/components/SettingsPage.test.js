import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, fireEvent, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import SettingsPage from './SettingsPage.svelte';
import { recordBridge, freshUpdateState } from './component.test_support.js';
import { localeStore } from '../lib/locale.svelte.js';
import { updateState, checkForUpdate } from '../lib/update.svelte.js';

// The first test also loads the components; a loaded machine needs more than the default.
vi.setConfig({ testTimeout: 20000 });

const settle = async () => {
  for (let i = 0; i < 5; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await tick();
  }
};
const names = (calls) => calls.map(([name]) => name);
const base = {
  'plugin:app|version': '1.2.1',
  'plugin:updater|check': null,
  deployments_list: [],
  servers_list: [],
  compose_list: [],
};

freshUpdateState();

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('backup card', () => {
  it('proposes the UTC date when the local date differs, and reports the saved path', async () => {
    const previous = process.env.TZ;
    process.env.TZ = 'Asia/Seoul';
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-31T20:30:00Z'));
    expect(new Date().getDate()).toBe(1); // already April 1st in Seoul
    const { calls } = recordBridge({ ...base, 'plugin:dialog|save': '/tmp/out.json', settings_export: null });
    try {
      render(SettingsPage);
      await fireEvent.click(screen.getByRole('button', { name: 'Export' }));
      await settle();
    } finally {
      if (previous === undefined) delete process.env.TZ;
      else process.env.TZ = previous;
    }
    const save = calls.find(([name]) => name === 'plugin:dialog|save');
    expect(save[1].defaultPath).toBe('kestravine-settings-2026-03-31.json');
    expect(calls).toContainEqual(['settings_export', { path: '/tmp/out.json' }]);
    expect(screen.getByText('Saved: /tmp/out.json').className).toContain('ok');
  });

  it('shows the command\'s own message when the export fails, and nothing when the dialog is cancelled', async () => {
    let path = '/nowhere/x.json';
    const { calls } = recordBridge({
      ...base,
      'plugin:dialog|save': () => Promise.resolve(path),
      settings_export: () => Promise.reject('백업 파일 쓰기 실패: No such file or directory (os error 2)'),
    });
    const { container } = render(SettingsPage);
    await fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await settle();
    const failure = screen.getByText('Export failed: 백업 파일 쓰기 실패: No such file or directory (os error 2)');
    expect(failure.className).toContain('bad');

    path = null;
    await fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await settle();
    expect(container.querySelector('.backup-message')).toBeNull();
    expect(names(calls).filter((name) => name === 'settings_export')).toHaveLength(1);
  });

  it('imports only after the confirmation, then refreshes the records', async () => {
    let picked = '/tmp/in.json';
    let confirmed = 'Cancel';
    const { calls } = recordBridge({
      ...base,
      'plugin:dialog|open': () => Promise.resolve(picked),
      'plugin:dialog|message': () => Promise.resolve(confirmed),
      settings_import: null,
    });
    const { container } = render(SettingsPage);
    const importButton = screen.getByRole('button', { name: 'Import' });

    await fireEvent.click(importButton);
    await settle();
    const question = calls.find(([name]) => name === 'plugin:dialog|message')[1];
    expect(question).toEqual({
      message: 'This replaces all saved settings with the contents of this file. Continue?',
      title: 'Import settings',
      kind: 'warning',
      buttons: 'OkCancel',
    });
    picked = null;
    await fireEvent.click(importButton);
    await settle();
    expect(names(calls)).not.toContain('settings_import');
    expect(container.querySelector('.backup-message')).toBeNull();

    picked = '/tmp/in.json';
    confirmed = 'Ok';
    const refreshes = names(calls).filter((name) => name === 'servers_list').length;
    await fireEvent.click(importButton);
    await settle();
    expect(calls).toContainEqual(['settings_import', { path: '/tmp/in.json' }]);
    expect(names(calls).filter((name) => name === 'servers_list')).toHaveLength(refreshes + 1);
    expect(screen.getByText('Import complete').className).toContain('ok');
  });

  it('reports a failed import with the command\'s message', async () => {
    recordBridge({
      ...base,
      'plugin:dialog|open': '/tmp/in.json',
      'plugin:dialog|message': 'Ok',
      settings_import: () => Promise.reject('올바른 Kestravine 설정 파일이 아닙니다 (버전 불일치).'),
    });
    render(SettingsPage);
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    await settle();
    expect(screen.getByText('Import failed: 올바른 Kestravine 설정 파일이 아닙니다 (버전 불일치).').className).toContain('bad');
  });
});

describe('language card', () => {
  it('marks the current language and switches on a press', async () => {
    recordBridge(base);
    render(SettingsPage);
    const english = screen.getByRole('button', { name: 'English' });
    expect(english.getAttribute('aria-pressed')).toBe('true');
    await fireEvent.click(screen.getByRole('button', { name: '한국어' }));
    expect(localeStore.locale).toBe('ko');
    expect(screen.getByRole('button', { name: '한국어' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('heading', { name: '언어' })).toBeTruthy();
  });
});

describe('version card', () => {
  const latestRow = (container) => container.querySelectorAll('.version-row dd')[1].textContent.replace(/\s+/g, ' ').trim();

  it('shows the start-up check\'s update without checking again', async () => {
    const { calls } = recordBridge({ ...base, 'plugin:updater|check': { rid: 4, version: '1.3.0', body: 'Line one\nLine two' } });
    updateState.updateInfo = await checkForUpdate();
    const { container } = render(SettingsPage);
    await settle();
    expect(names(calls).filter((name) => name === 'plugin:updater|check')).toHaveLength(1);
    expect(latestRow(container)).toBe('v1.3.0 new');
    expect(container.querySelector('.release-notes').textContent).toBe('Line one\nLine two');
    expect(screen.getByRole('button', { name: 'Update to v1.3.0 & restart' })).toBeTruthy();
  });

  it('checks once when opened with no update, and shows the current version as up to date', async () => {
    const { calls } = recordBridge(base);
    const { container } = render(SettingsPage);
    await settle();
    expect(names(calls).filter((name) => name === 'plugin:updater|check')).toHaveLength(1);
    expect(container.querySelectorAll('.version-row dd')[0].textContent).toBe('v1.2.1');
    expect(latestRow(container)).toBe('v1.2.1 up to date');
    expect(screen.queryByRole('button', { name: /Update to/ })).toBeNull();
  });

  it.each([
    ['en', "couldn't check for updates", 'up to date'],
    ['ko', '업데이트를 확인하지 못했습니다', '최신 버전입니다'],
  ])('%s: tells a failed check from an up-to-date one until a later check answers', async (code, failedText, upToDate) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    localeStore.setLocale(code);
    let answer = () => Promise.reject('error sending request: connection refused');
    recordBridge({ ...base, 'plugin:updater|check': () => answer() });
    const { container } = render(SettingsPage);
    await settle();
    expect(latestRow(container)).toBe(failedText);
    expect(container.querySelector('.version-row .pill').classList.contains('check-failed')).toBe(true);

    answer = () => null;
    await fireEvent.click(container.querySelector('.version-actions .btn'));
    await settle();
    expect(latestRow(container)).toBe(`v1.2.1 ${upToDate}`);
  });

  it('refuses its check while an installation runs', async () => {
    const { calls } = recordBridge(base);
    updateState.updateStatus = 'downloading';
    updateState.updateProgress = { downloaded: 1, contentLength: 3 };
    const { container } = render(SettingsPage);
    await settle();
    expect(names(calls)).not.toContain('plugin:updater|check');
    expect(container.querySelector('.progress-line').textContent).toBe('Downloading… 33%');
    expect(screen.queryByRole('button', { name: 'Check for updates' })).toBeNull();
    expect(latestRow(container)).toBe('—');
  });

  it('shows "…" until the version arrives and logs a failed version query', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    recordBridge({ ...base, 'plugin:app|version': () => Promise.reject('no version') });
    const { container } = render(SettingsPage);
    await settle();
    expect(container.querySelectorAll('.version-row dd')[0].textContent).toBe('v…');
    expect(warn).toHaveBeenCalledWith('[settings] failed to get app version:', 'no version');
  });
});
