import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openFor, screenshot } from './harness.js';
import * as records from './records.js';

useBrowser();

const offered = { rid: 7, currentVersion: '1.2.1', version: '1.3.0', date: null, body: 'Faster deploys.\nSmaller images.' };

function results({ check = offered, extra = {} } = {}) {
  return {
    servers_list: { ok: records.servers() },
    compose_list: { ok: records.compose() },
    deployments_list: { ok: records.deployments() },
    history_list: { byArg: 'deploymentId', ok: records.histories(Date.now()) },
    'plugin:app|version': { ok: '1.2.1' },
    'plugin:updater|check': { ok: check },
    'plugin:resources|close': { ok: null },
    'plugin:updater|download_and_install': { defer: true },
    'plugin:process|restart': { hang: true },
    ...extra,
  };
}

function open(t, options = {}) {
  const { locale = 'en', ...rest } = options;
  return openFor(t, { storage: { 'kestravine.locale': locale }, ...rest });
}

const words = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim();
const calls = (page, command) =>
  page.evaluate((name) => window.__bridgeLog.calls.filter((call) => call.command === name), command);
const toSettings = (page) => page.locator('.nav-item[data-route="settings"]').click();

describe('update banner and version card', () => {
  test('the start-up check offers the version above every route and on the card', async (t) => {
    const page = await open(t, { results: results() });
    const banner = page.locator('.update-banner');
    await banner.waitFor();
    assert.equal(await words(banner.locator('.update-text')), 'A new version v1.3.0 is ready');
    assert.equal(await banner.getAttribute('role'), 'status');
    await screenshot(page, 'update-banner-dashboard-en');

    await toSettings(page);
    await page.locator('.version-row').first().waitFor();
    assert.ok(await banner.isVisible(), 'the banner stays above the settings page');
    assert.deepEqual(await page.locator('.version-row').evaluateAll((/** @type {HTMLElement[]} */ rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim())),
      ['Current v1.2.1', 'Latest v1.3.0 new']);
    assert.equal(await page.locator('.release-notes').innerText(), 'Faster deploys.\nSmaller images.');
    assert.equal((await calls(page, 'plugin:updater|check')).length, 1, 'the card makes no check of its own');
    await screenshot(page, 'settings-update-offered-en');

    await banner.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await banner.count(), 0);
    await page.locator('.nav-item[data-route="dashboard"]').click();
    await page.locator('.page.dashboard').waitFor();
    assert.equal(await page.locator('.update-banner').count(), 0, 'dismissed until the page loads again');
  });

  test('the installation shows its progress, then restarts', async (t) => {
    const page = await open(t, { results: results() });
    await toSettings(page);
    const banner = page.locator('.update-banner');
    await banner.getByRole('button', { name: 'Update to v1.3.0 & restart' }).click();
    await page.waitForFunction(() => window.__bridgeLog.calls.some((call) => call.command === 'plugin:updater|download_and_install'));
    const [call] = await calls(page, 'plugin:updater|download_and_install');
    assert.equal(call.args.rid, 7);
    const send = (message) => page.evaluate(([id, m]) => window.__channel(id, m), [call.args.onEvent, message]);

    await send({ event: 'Started', data: { contentLength: null } });
    await send({ event: 'Progress', data: { chunkLength: 1000 } });
    assert.equal(await words(banner.locator('.update-text')), 'Downloading…');
    assert.ok(await banner.locator('.progress-track.indeterminate').isVisible());

    await send({ event: 'Started', data: { contentLength: 3 } });
    await send({ event: 'Progress', data: { chunkLength: 1 } });
    assert.equal(await words(banner.locator('.update-text')), 'Downloading… 33%');
    assert.equal(await page.locator('.progress-line').innerText(), 'Downloading… 33%');
    assert.equal(await banner.getByRole('button').count(), 0, 'no buttons while downloading');
    assert.equal(await page.locator('.version-actions, .release-notes').count(), 0, 'no check, install or notes while downloading');
    await page.waitForTimeout(300);
    await screenshot(page, 'update-downloading-33-en');

    await send({ event: 'Progress', data: { chunkLength: 2 } });
    assert.equal(await words(banner.locator('.update-text')), 'Installing… restarting soon');
    await send({ event: 'Finished' });
    await screenshot(page, 'update-installing-en');
    await page.evaluate(() => window.__settle('plugin:updater|download_and_install', { ok: null }));
    await page.waitForFunction(() => window.__bridgeLog.calls.some((call) => call.command === 'plugin:process|restart'));
    assert.equal(await page.evaluate(() => window.__stores.updateState.updateStatus), 'installing');
  });

  test('a failed installation shows the failure and retries', async (t) => {
    const page = await open(t, { results: results() });
    await toSettings(page);
    const banner = page.locator('.update-banner');
    await banner.getByRole('button', { name: /Update to/ }).click();
    await page.waitForFunction(() => window.__bridgeLog.calls.some((call) => call.command === 'plugin:updater|download_and_install'));
    await page.evaluate(() => window.__settle('plugin:updater|download_and_install', { err: 'the update package does not match its signature' }));
    await page.locator('.update-banner.failed').waitFor();
    assert.equal(await words(banner.locator('.update-text')), 'Update failed. Please try again.');
    assert.equal(await page.locator('.update-failed').innerText(), 'Update failed. Please try again.');
    assert.equal(await page.locator('.version-actions .btn-primary').innerText(), 'Retry');
    await screenshot(page, 'update-failed-en');

    await banner.getByRole('button', { name: 'Retry' }).click();
    await page.waitForFunction(() => window.__bridgeLog.calls.filter((call) => call.command === 'plugin:updater|download_and_install').length === 2);
    assert.equal(await words(banner.locator('.update-text')), 'Downloading…');
  });
});

describe('settings page', () => {
  test('up to date, in Korean and the dark theme', async (t) => {
    const page = await open(t, { results: results({ check: null }), locale: 'ko', colorScheme: 'dark' });
    await toSettings(page);
    await page.locator('.version-row').first().waitFor();
    await page.waitForFunction(() => /** @type {HTMLElement} */ (document.querySelectorAll('.version-row')[1]).innerText.includes('1.2.1'));
    assert.equal(await page.locator('.update-banner').count(), 0);
    assert.deepEqual(await page.locator('.version-row').evaluateAll((/** @type {HTMLElement[]} */ rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim())),
      ['현재 버전 v1.2.1', '최신 버전 v1.2.1 최신 버전입니다']);
    assert.equal(await page.locator('.lang-btn[aria-pressed="true"]').innerText(), '한국어');
    await screenshot(page, 'settings-up-to-date-dark-ko');

    await page.getByRole('button', { name: 'English' }).click();
    assert.equal(await page.locator('.page-title').innerText(), 'Settings');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  });

  test('the backup card reports the export and a failed import', async (t) => {
    const page = await open(t, {
      width: 560,
      height: 840,
      results: results({
        check: null,
        extra: {
          'plugin:dialog|save': { ok: '/home/user/Documents/backups/kestravine-settings-2026-12-16.json' },
          settings_export: { ok: null },
          'plugin:dialog|open': { ok: '/home/user/old.json' },
          'plugin:dialog|message': { ok: 'Ok' },
          settings_import: { err: '백업 파일 파싱 실패: missing field `kestravineExportVersion` at line 1 column 2' },
        },
      }),
    });
    await toSettings(page);
    await page.getByRole('button', { name: 'Export' }).click();
    const message = page.locator('.backup-message');
    await message.waitFor();
    assert.equal(await message.innerText(), 'Saved: /home/user/Documents/backups/kestravine-settings-2026-12-16.json');
    const [save] = await calls(page, 'plugin:dialog|save');
    assert.match(save.args.defaultPath, /^kestravine-settings-\d{4}-\d{2}-\d{2}\.json$/);
    await screenshot(page, 'settings-exported-560-en');

    await page.getByRole('button', { name: 'Import' }).click();
    await page.locator('.backup-message.bad').waitFor();
    assert.equal(await message.innerText(),
      'Import failed: 백업 파일 파싱 실패: missing field `kestravineExportVersion` at line 1 column 2');
    await screenshot(page, 'settings-import-failed-560-en');
  });
});
