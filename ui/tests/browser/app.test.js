import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openFor, screenshot, layoutFaults } from './harness.js';
import * as records from './records.js';

/** @import { ComposeProfile, DeployConfig, Deployment, HistoryEntry, ServerSummary, SshRuntime } from '../../src/lib/records.js' */

useBrowser();

/**
 * @param {{ servers?: ServerSummary[], compose?: ComposeProfile[], deployments?: Deployment[],
 *   histories?: Record<string, Partial<HistoryEntry>[]>, extra?: object }} [lists] histories need only
 *   the fields the screens show
 */
function results({ servers = records.servers(), compose = records.compose(), deployments = records.deployments(), histories, extra = {} } = {}) {
  return {
    servers_list: { ok: servers },
    compose_list: { ok: compose },
    deployments_list: { ok: deployments },
    history_list: { byArg: 'deploymentId', ok: histories ?? records.histories(Date.now()) },
    ...extra,
  };
}

const open = (t, options) => openFor(t, { storage: { 'kestravine.locale': 'en' }, ...options });

const texts = (page, selector) => page.locator(selector).allInnerTexts();
const route = (page) => page.evaluate(() => [window.__stores.routeStore.route, window.__stores.routeStore.intent, window.__stores.routeStore.deployId]);

describe('dashboard', () => {
  test('figures, the first six quick cards and the recent rows', async (t) => {
    const page = await open(t, { results: results() });
    await page.locator('.recent-row').first().waitFor();
    assert.deepEqual(await texts(page, '.page-sub'), ['2 servers · 7 deployments']);
    assert.deepEqual(await texts(page, '.stat-value'), ['7', '2', 'shop-web · 5 minutes ago']);
    const figureSizes = await page.locator('.stat-value').evaluateAll((values) => values.map((value) => getComputedStyle(value).fontSize));
    assert.deepEqual(figureSizes, ['24px', '24px', '24px']);
    assert.deepEqual(await texts(page, '.quick-name'), ['shop-web', 'shop-api', 'billing', 'search', 'mailer', 'reports']);
    const lines = await page.locator('.quick-card').evaluateAll((cards) =>
      cards.map((card) => [...card.querySelectorAll('.quick-line')].map((line) => line.textContent)),
    );
    assert.deepEqual(lines, [
      ['deploy@10.0.0.4', '#000101'],
      ['root@staging.example.net', '#000201'],
      ['No server set', '#000301'],
      ['root@staging.example.net', '#000401'],
      ['deploy@10.0.0.4', 'Not deployed yet'],
      ['root@staging.example.net', 'Not deployed yet'],
    ]);
    assert.deepEqual(await texts(page, '.recent-name'), ['shop-web', 'shop-api', 'shop-api', 'billing', 'billing', 'search', 'search', 'shop-web']);
    assert.deepEqual((await texts(page, '.recent-version')).slice(0, 3), ['#000101', '#000201', '#000202']);
    assert.equal(await page.locator('.page-actions .btn-primary').innerText(), 'New deployment');
    await screenshot(page, 'dashboard-light-en-920');

    await page.locator('.quick-card .btn').nth(3).click();
    assert.deepEqual(await route(page), ['deploy', null, 'dep-4']);
    await page.locator('.page.deploy').waitFor();
  });

  test('a deployment older than the eight newest versions shows as not deployed', async (t) => {
    const now = Date.now();
    const deployments = records.deployments(7);
    const histories = records.histories(now);
    deployments.unshift(deployments.pop());
    const page = await open(t, { results: results({ deployments, histories }) });
    await page.locator('.recent-row').first().waitFor();
    const first = page.locator('.quick-card').first();
    assert.equal(await first.locator('.quick-name').innerText(), 'archive');
    assert.equal(await first.locator('.quick-line').nth(1).innerText(), 'Not deployed yet');
  });

  test('the first-use card when there is no server and no deployment, compose profiles or not', async (t) => {
    const page = await open(t, { results: results({ servers: [], deployments: [], histories: {} }) });
    await page.locator('.welcome').waitFor();
    assert.equal(await page.locator('.welcome .empty-title').innerText(), 'Welcome to Kestravine');
    assert.equal(await page.locator('.stats').count(), 0);
    assert.equal(await page.locator('.page-actions').count(), 0);
    await screenshot(page, 'first-use-light-en-920');
    await page.locator('.welcome .btn-large').click();
    await page.locator('.page.wizard').waitFor();
    assert.deepEqual(await route(page), ['deployments', null, ''], 'the deployments screen took the intent');
  });

  test('a server but no deployment: figures, the no-deployment card and the head button', async (t) => {
    const page = await open(t, { results: results({ deployments: [], histories: {} }) });
    await page.locator('.no-deploy').waitFor();
    assert.deepEqual(await texts(page, '.stat-value'), ['0', '2', 'No history']);
    assert.equal(await page.locator('.welcome').count(), 0);
    await page.locator('.page-actions .btn-primary').click();
    await page.locator('.deployment-editor').waitFor();
    assert.deepEqual(await route(page), ['deployments', null, ''], 'the deployments screen took the intent');
  });

  test('a failed refresh shows the figures and never the first-use card', async (t) => {
    const page = await open(t, {
      results: results({ servers: [], deployments: [], extra: { servers_list: { err: 'servers.json 읽기 실패: denied (os error 13)' } } }),
    });
    await page.locator('.stats').waitFor();
    await page.waitForTimeout(200);
    assert.equal(await page.locator('.welcome').count(), 0);
    assert.equal(await page.locator('.recent-row').count(), 0);
  });
});

describe('history page', () => {
  test('lists every version newest first and opens the run screen of the row chosen', async (t) => {
    const page = await open(t, { results: results() });
    await page.locator('.sidebar [data-route="history"]').click();
    await page.locator('.list-row').first().waitFor();
    const names = await texts(page, '.list-row-name');
    assert.equal(names.length, 9);
    assert.equal(names[0], 'shop-web #000101');
    assert.equal(names[8], 'archive #000701');
    assert.deepEqual((await texts(page, '.list-row-details')).slice(0, 3), ['/opt/dep-1 · 2 images', '/opt/dep-2 · 1 image', '/opt/dep-2 · 0 images']);
    await screenshot(page, 'history-light-en-920');
    await page.locator('.list-row').nth(2).click();
    assert.deepEqual(await route(page), ['deploy', null, 'dep-2']);
  });

  test('equal times keep the order of the deployments list', async (t) => {
    const at = Date.now() - 60_000;
    const histories = {
      'dep-1': [{ id: 'h1', deploymentId: 'dep-1', version: '111111', createdAtMs: at, remotePath: '/a', images: [] }],
      'dep-2': [{ id: 'h2', deploymentId: 'dep-2', version: '222222', createdAtMs: at, remotePath: '/b', images: [] }],
    };
    const deployments = records.deployments(2).reverse();
    const page = await open(t, { results: results({ deployments, histories }) });
    await page.locator('.sidebar [data-route="history"]').click();
    await page.locator('.list-row').nth(1).waitFor();
    assert.deepEqual(await texts(page, '.list-row-name'), ['shop-api #222222', 'shop-web #111111']);
  });

  test('the empty card when no deployment has history, an empty list when the refresh failed', async (t) => {
    const page = await open(t, { results: results({ histories: Object.fromEntries(records.deployments().map((d) => [d.id, []])) }) });
    await page.locator('.sidebar [data-route="history"]').click();
    await page.locator('.history .empty').waitFor();
    assert.equal(await page.locator('.history .empty-title').innerText(), 'No history yet');

    const failing = await open(t, { results: results({ extra: { compose_list: { err: 'compose.json 파싱 실패: x' } } }) });
    await failing.locator('.sidebar [data-route="history"]').click();
    await failing.locator('.history .list').waitFor({ state: 'attached' });
    assert.equal(await failing.locator('.history .empty').count(), 0);
    assert.equal(await failing.locator('.list-row').count(), 0);
  });
});

describe('sidebar', () => {
  test('counts, the active item and the run status while a deploy or a rollback runs', async (t) => {
    const page = await open(t, { results: results({ extra: { deploy: { hang: true }, rollback: { hang: true } } }), colorScheme: 'dark' });
    await page.locator('.recent-row').first().waitFor();
    assert.deepEqual(await texts(page, '.nav-count'), ['2', '1', '7']);
    assert.deepEqual(await texts(page, '.nav-item[aria-current="page"]'), ['Dashboard']);

    await page.evaluate(() => window.__stores.routeStore.openDeploy('dep-2'));
    assert.deepEqual(await texts(page, '.nav-item[aria-current="page"] .nav-label'), ['Deployments']);
    assert.equal(await page.locator('.run-status').count(), 0);

    await page.evaluate(() => {
      window.__stores.runStore.run(/** @type {DeployConfig} */ ({ deploymentId: 'dep-3' }), 'dep-3', 'billing');
    });
    await page.locator('.run-status').waitFor();
    assert.deepEqual(await texts(page, '.nav-count'), ['2', '1']);
    assert.equal(await page.locator('[data-route="deployments"] .nav-dot').count(), 1);
    assert.equal(await page.locator('.nav-dot').evaluate((dot) => getComputedStyle(dot).animationName), 'pulse');
    assert.deepEqual(await texts(page, '.run-status .run-title, .run-status .run-name'), ['Deploying', 'billing']);
    await page.evaluate(() => window.__stores.routeStore.go('dashboard'));
    await screenshot(page, 'sidebar-running-dark-en-920');
    await page.locator('.run-status').click();
    assert.deepEqual(await route(page), ['deploy', null, 'dep-3']);

    await page.locator('.sidebar [data-route="servers"]').click();
    assert.deepEqual(await route(page), ['servers', null, 'dep-3']);
    assert.deepEqual(await texts(page, '.nav-item[aria-current="page"] .nav-label'), ['Servers']);
  });

  test('a rollback shows the same status', async (t) => {
    const page = await open(t, { results: results({ extra: { rollback: { hang: true } } }) });
    await page.evaluate(() => {
      window.__stores.runStore.runRollback('hist-1', /** @type {SshRuntime} */ ({ host: 'h' }), 'dep-1', '');
    });
    await page.locator('.run-status').waitFor();
    assert.deepEqual(await texts(page, '.run-status .run-title'), ['Deploying']);
    assert.equal(await page.locator('.run-status .run-name').count(), 0);
    assert.equal(await page.locator('[data-route="deployments"] .nav-dot').count(), 1);
  });
});

describe('themes, languages and widths', () => {
  const colours = (page) =>
    page.evaluate(() => {
      const style = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
      return {
        theme: document.documentElement.dataset.theme,
        body: style('body', 'backgroundColor'),
        sidebar: style('.sidebar', 'backgroundColor'),
        card: style('.card', 'backgroundColor'),
        primary: style('.page-actions .btn-primary', 'backgroundColor'),
      };
    });

  test('the theme follows the system colour scheme live', async (t) => {
    const page = await open(t, { results: results() });
    await page.locator('.recent-row').first().waitFor();
    assert.deepEqual(await colours(page), {
      theme: 'light',
      body: 'rgb(255, 255, 255)',
      sidebar: 'rgb(247, 247, 248)',
      card: 'rgb(255, 255, 255)',
      primary: 'rgb(0, 102, 255)',
    });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 5000 });
    await page.waitForTimeout(400); // colour transitions settle
    assert.deepEqual(await colours(page), {
      theme: 'dark',
      body: 'rgb(27, 28, 30)',
      sidebar: 'rgb(15, 15, 16)',
      card: 'rgb(33, 34, 37)',
      primary: 'rgb(51, 133, 255)',
    });
    await screenshot(page, 'dashboard-dark-en-920');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, { timeout: 5000 });
    assert.equal((await colours(page)).body, 'rgb(255, 255, 255)');
  });

  test('Korean from storage, then English chosen, with the document language following', async (t) => {
    const page = await open(t, { results: results(), storage: { 'kestravine.locale': 'ko' }, locale: 'en-US', colorScheme: 'dark' });
    await page.locator('.recent-row').first().waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ko');
    assert.deepEqual(await texts(page, '.nav-label'), ['대시보드', '서버', 'Compose', '배포', '배포 기록', '가이드', '설정']);
    assert.equal(await page.locator('.page-sub').innerText(), '서버 2 · 배포 7');
    await screenshot(page, 'dashboard-dark-ko-920');
    await page.evaluate(() => window.__stores.localeStore.setLocale('en'));
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await page.locator('.page-sub').innerText(), '2 servers · 7 deployments');
    assert.equal(await page.evaluate(() => localStorage.getItem('kestravine.locale')), 'en');
  });

  test('the preferred language decides when nothing is stored', async (t) => {
    const page = await open(t, { results: results(), storage: {}, locale: 'ko-KR' });
    await page.locator('.page-title').waitFor();
    assert.equal(await page.locator('.page-title').innerText(), '대시보드');
    assert.equal(await page.evaluate(() => localStorage.getItem('kestravine.locale')), null);
  });

  test('at 620 px the figures and quick cards stack in one column', async (t) => {
    const page = await open(t, { results: results(), width: 620 });
    await page.locator('.recent-row').first().waitFor();
    const columns = (selector) =>
      page.locator(selector).evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
    assert.equal(await columns('.stats'), 1);
    assert.equal(await columns('.quick-grid'), 1);
    assert.equal(await page.locator('.page').evaluate((el) => getComputedStyle(el).padding), '20px 16px 48px');
    await screenshot(page, 'dashboard-light-en-620');
    await page.setViewportSize({ width: 621, height: 840 });
    assert.equal(await columns('.stats'), 3);
  });

  test('at 560 px two-column forms become one column', async (t) => {
    const page = await open(t, { results: results(), width: 560, storage: { 'kestravine.locale': 'ko' }, colorScheme: 'dark' });
    await page.locator('.sidebar [data-route="history"]').click();
    await page.locator('.list-row').first().waitFor();
    await screenshot(page, 'history-dark-ko-560');
    await page.locator('.sidebar [data-route="servers"]').click();
    await page.locator('.new-button').click();
    const columns = () => page.locator('.form-grid').evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
    assert.equal(await columns(), 1);
    await page.setViewportSize({ width: 561, height: 840 });
    assert.equal(await columns(), 2);
  });

  test('at 560 px long names wrap on the recent rows and the history page, and nothing overlaps', async (t) => {
    const long = (deployment, index) => (index < 3 ? { ...deployment, name: `webshop-storefront-production-eu-west-${index}` } : deployment);
    const page = await open(t, { results: results({ deployments: records.deployments().map(long) }), width: 560, height: 640 });
    await page.locator('.recent-row').first().waitFor();
    assert.deepEqual(
      await layoutFaults(page, '.recent-row', ['.pill', '.recent-name', '.recent-version', '.recent-time'], ['.recent-name', '.recent-version']),
      [],
    );
    await page.locator('.recent-list').scrollIntoViewIfNeeded();
    await screenshot(page, 'dashboard-recent-light-en-560');
    await page.locator('.sidebar [data-route="history"]').click();
    await page.locator('.list-row').first().waitFor();
    assert.deepEqual(
      await layoutFaults(
        page,
        '.list-row',
        ['.list-row-icon', '.list-row-body', '.list-row-time', ':scope > .icon:last-child'],
        ['.list-row-name', '.list-row-version', '.list-row-time'],
      ),
      [],
    );
    await screenshot(page, 'history-long-light-en-560');
  });

  test('a route change and the guide\'s wizard button show the new screen from its top', async (t) => {
    const page = await open(t, { results: results(), width: 560, height: 640 });
    const top = () => page.locator('.workspace').evaluate((workspace) => workspace.scrollTop);
    const scrollDown = async () => {
      await page.locator('.workspace').evaluate((workspace) => workspace.scrollTo(0, workspace.scrollHeight));
      assert.ok((await top()) > 100, 'scrolled down first');
    };
    await page.locator('.recent-row').first().waitFor();
    await page.locator('.sidebar [data-route="history"]').click();
    await page.locator('.list-row').first().waitFor();
    await scrollDown();
    await page.locator('.list-row').last().click();
    await page.locator('.page.deploy').waitFor();
    assert.equal(await top(), 0, 'the run screen from a history row');
    await page.locator('.sidebar [data-route="guide"]').click();
    await page.locator('.cta').waitFor();
    assert.equal(await top(), 0, 'the guide');
    await page.locator('.cta').scrollIntoViewIfNeeded();
    await page.locator('.cta .btn-primary').click();
    await page.locator('.page.wizard').waitFor();
    assert.equal(await top(), 0, 'the wizard from the guide');
  });

  test('keyboard focus draws the primary ring', async (t) => {
    const page = await open(t, { results: results() });
    await page.locator('.nav-item').first().waitFor();
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      const classes = [...document.activeElement.classList].filter((name) => !name.startsWith('svelte-'));
      return [classes.join(' '), style.outlineStyle, style.outlineWidth, style.outlineOffset, style.outlineColor];
    });
    assert.deepEqual(ring, ['nav-item active', 'solid', '2px', '2px', 'rgb(0, 102, 255)']);
  });
});
