import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { servers, compose } from './record_store.js';
import { useBrowser, PAIR, FOUR, open, texts, queueDialogs, route, shots, hasValue } from './screens.js';

useBrowser();

describe('setup wizard', () => {
  test('from the dashboard: a new server, a new profile, then the deployment and the run screen', async (t) => {
    const page = await open(t, { locale: 'ko' });
    await page.locator('.welcome .btn-primary').click();
    assert.deepEqual(await texts(page, '.page-title'), ['첫 배포 설정']);
    assert.deepEqual(await page.locator('.wiz-step').evaluateAll((/** @type {HTMLButtonElement[]} */ steps) => steps.map((s) => [s.className.includes('active'), s.disabled])), [
      [true, true],
      [false, true],
      [false, true],
    ]);
    assert.equal(await page.locator('#wizard-server').count(), 0);
    await page.locator('[name="name"]').fill('운영');
    await page.locator('[name="host"]').fill('127.0.0.1');
    await page.locator('[name="username"]').fill('kvtest');
    await page.locator('.test-button').click();
    assert.equal(await page.locator('.test-result.ok').innerText(), '연결 성공 · Docker version 20.10.24');
    await page.locator('.save-button').click();
    await page.locator('.compose-editor').waitFor();
    assert.deepEqual(await texts(page, '.wiz-step.done'), ['서버']);
    await queueDialogs(page, '/home/me/app/docker-compose.yml');
    await page.locator('.file-field button').first().click();
    await hasValue(page, '[name="name"]', 'docker-compose');
    await page.locator('.save-button').click();
    await page.locator('.deployment-editor').waitFor();
    assert.equal(await page.locator('#deployment-server').inputValue(), 'srv-new-1');
    assert.equal(await page.locator('#deployment-compose').inputValue(), 'cmp-new-2');
    await page.locator('[name="name"]').fill('첫 배포');
    await page.locator('[name="remotePath"]').fill('/opt/app');
    await page.locator('.save-button').click();
    await page.waitForFunction(() => window.__stores.routeStore.route === 'deploy');
    assert.deepEqual(await route(page), ['deploy', null, 'dep-new-3']);
  });

  test('going back keeps the picks; only done steps are enabled', async (t) => {
    const page = await open(t, { records: { servers: servers(), compose: compose() } });
    await page.evaluate(() => window.__stores.routeStore.startSetup());
    assert.equal(await page.locator('.use-button').isDisabled(), true);
    await page.locator('#wizard-server').selectOption('srv-2');
    await page.locator('.use-button').click();
    await page.locator('#wizard-compose').selectOption('cmp-1');
    await page.locator('.use-button').click();
    await page.locator('.deployment-editor').waitFor();
    assert.equal(await page.locator('#deployment-server').inputValue(), 'srv-2');
    assert.deepEqual(await page.locator('.wiz-step').evaluateAll((/** @type {HTMLButtonElement[]} */ steps) => steps.map((s) => s.disabled)), [false, false, true]);
    await page.locator('.wiz-step').first().click();
    assert.equal(await page.locator('#wizard-server').inputValue(), 'srv-2');
    assert.deepEqual(await page.locator('.wiz-step').evaluateAll((/** @type {HTMLButtonElement[]} */ steps) => steps.map((s) => s.disabled)), [true, true, true]);
    await page.locator('.use-button').click();
    assert.equal(await page.locator('#wizard-compose').inputValue(), 'cmp-1');
  });

  test('looks: each step', async (t) => {
    const records = { servers: servers(), compose: compose() };
    await shots(t, 'wizard-1', FOUR, records, (page) => page.evaluate(() => window.__stores.routeStore.startSetup()));
    await shots(t, 'wizard-1-first', PAIR, {}, (page) => page.evaluate(() => window.__stores.routeStore.startSetup()));
    await shots(t, 'wizard-2', FOUR, records, async (page) => {
      await page.evaluate(() => window.__stores.routeStore.startSetup());
      await page.locator('#wizard-server').selectOption('srv-1');
      await page.locator('.use-button').click();
      await page.locator('#wizard-compose').waitFor();
    });
    await shots(t, 'wizard-3', FOUR, records, async (page) => {
      await page.evaluate(() => window.__stores.routeStore.startSetup());
      await page.locator('#wizard-server').selectOption('srv-1');
      await page.locator('.use-button').click();
      await page.locator('#wizard-compose').selectOption('cmp-1');
      await page.locator('.use-button').click();
      await page.locator('.deployment-editor').waitFor();
    });
  });
});
