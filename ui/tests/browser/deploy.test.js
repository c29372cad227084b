import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openFor, screenshot, layoutFaults } from './harness.js';

/** @import { DeployConfig } from '../../src/lib/records.js' */

useBrowser();

const deployments = [
  { id: 'dep-1', name: 'shop-web', composeProfileId: 'cmp-1', serverConfigId: 'srv-1', remotePath: '/opt/shop-web' },
  { id: 'dep-2', name: 'billing', composeProfileId: 'cmp-1', serverConfigId: 'srv-2', remotePath: '/opt/billing' },
];
const profile = { id: 'cmp-1', name: 'Web stack', composePath: '/srv/web/docker-compose.yml', envFilePath: '/srv/web/.env.production' };
const images = [
  { service: 'web', image: 'shop/web:latest', hasDockerfile: true, buildContext: '.' },
  { service: 'worker', image: 'shop/worker:latest', hasDockerfile: true, buildContext: './worker' },
  { service: 'cache', image: 'redis:7-alpine', hasDockerfile: false },
];
const servers = {
  'srv-1': { id: 'srv-1', name: 'Production', sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: '/home/me/.ssh/id_ed25519', authMethod: 'key' } },
  'srv-2': { id: 'srv-2', name: 'Staging', sshConfig: { host: 'staging.example.net', username: 'root', port: 2222, authMethod: 'password' } },
};
const now = Date.now();
const history = {
  'dep-1': [
    { id: 'h-2', deploymentId: 'dep-1', version: '1765800000202', createdAtMs: now - 3_600_000, remotePath: '/opt/shop-web', project: 'web', composeYaml: '', images: [{ service: 'web', image: 'shop/web:kestravine-1765800000202' }, { service: 'worker', image: 'shop/worker:kestravine-1765800000202' }] },
    { id: 'h-1', deploymentId: 'dep-1', version: '1765800000101', createdAtMs: now - 90_000_000, remotePath: '/opt/shop-web', project: 'web', composeYaml: '', images: [{ service: 'web', image: 'shop/web:kestravine-1765800000101' }] },
  ],
  'dep-2': [],
};

function results(extra = {}) {
  return {
    servers_list: { ok: Object.values(servers).map(({ id, name, sshConfig }) => ({ id, name, host: sshConfig.host, username: sshConfig.username })) },
    compose_list: { ok: [profile] },
    deployments_list: { ok: deployments },
    deployment_load: { byArg: 'id', ok: Object.fromEntries(deployments.map((d) => [d.id, d])) },
    compose_load: { byArg: 'id', ok: { 'cmp-1': profile } },
    load_compose_by_path: { byArg: 'path', ok: { [profile.composePath]: { path: profile.composePath, content: '', images } } },
    server_load: { byArg: 'id', ok: servers },
    history_list: { byArg: 'deploymentId', ok: history },
    deploy: { defer: true },
    rollback: { defer: true },
    deploy_cancel: { ok: null },
    ...extra,
  };
}

/**
 * @param {import('node:test').TestContext} t
 * @param {{ colorScheme?: 'light' | 'dark', locale?: string, width?: number, id?: string, extra?: object, ready?: string }} [options]
 *   `extra`: answers in place of the recorded ones; `ready`: what shows once the screen is open
 */
async function open(t, { colorScheme = 'light', locale = 'en', width = 920, id = 'dep-1', extra, ready = '.page.deploy .summary' } = {}) {
  const page = await openFor(t, { results: results(extra), colorScheme, width, storage: { 'kestravine.locale': locale } });
  await page.locator('.sidebar').waitFor();
  await page.evaluate((deployId) => window.__stores.routeStore.openDeploy(deployId), id);
  await page.locator(ready).waitFor();
  return page;
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]);
const step = (page, name, status, detail) => emit(page, 'deploy-step', detail === undefined ? { step: name, status } : { step: name, status, detail });
const pills = (page) =>
  page.locator('.step-pill').evaluateAll((all) =>
    all.map((pill) => ['pending', 'active', 'done', 'error'].find((status) => pill.classList.contains(status))),
  );
const calls = (page, command) => page.evaluate((name) => window.__bridgeLog.calls.filter((c) => c.command === name).map((c) => c.args), command);

// Colours move over 0.2 s: asks until the answer is the expected one or 3 s have passed.
async function settled(read, expected) {
  const end = Date.now() + 3000;
  let value = await read();
  while (JSON.stringify(value) !== JSON.stringify(expected) && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    value = await read();
  }
  assert.deepEqual(value, expected);
}

// Which part of the box is scrolled out of view below, in pixels.
const belowView = (page) => page.locator('.log-box').evaluate((box) => box.scrollHeight - box.clientHeight - box.scrollTop);

// What a copy of the whole log box gives: its text, lines not drawn included.
const copiedLog = (page) =>
  page.locator('.log-box').evaluate((box) => {
    getSelection().selectAllChildren(box);
    const data = new DataTransfer();
    box.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
    getSelection().removeAllRanges();
    return data.getData('text/plain');
  });

describe('run screen', () => {
  for (const colorScheme of /** @type {const} */ (['light', 'dark'])) {
    test(`a deploy before, during and after, ${colorScheme}`, async (t) => {
      const page = await open(t, { colorScheme });
      await page.locator('.history-row').first().waitFor();
      assert.equal(await page.locator('.page-sub').innerText(), 'deploy@10.0.0.4 · /opt/shop-web');
      assert.deepEqual(await page.locator('.summary-item dd').allInnerTexts(), [
        'Web stack (docker-compose.yml)',
        '.env.production',
        'deploy@10.0.0.4',
        'SSH key (id_ed25519)',
      ]);
      assert.equal(await page.locator('.progress').count(), 0);
      assert.equal(await page.locator('.deployment-select').inputValue(), 'dep-1');
      await page.locator('.image-row').nth(2).click();
      await screenshot(page, `deploy-before-${colorScheme}-en-920`);

      await page.locator('.deploy-btn').click();
      const [sent] = await calls(page, 'deploy');
      assert.deepEqual(sent.config.selectedImages.map((image) => image.service), ['web', 'worker']);
      assert.deepEqual(sent.config.sshConfig, { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: '/home/me/.ssh/id_ed25519', password: null, authMethod: 'key' });
      await step(page, 'start', 'active');
      await emit(page, 'deploy-log', '🚀 Starting deployment...\n');
      await step(page, 'start', 'done');
      await step(page, 'build', 'active');
      const lines = Array.from({ length: 400 }, (_, i) => `#${i} [web 2/4] RUN npm ci --omit=dev ${'-'.repeat(i % 140)}\n`);
      await page.evaluate((chunks) => chunks.forEach((chunk) => window.__emit('deploy-log', chunk)), lines);
      assert.deepEqual(await pills(page), ['done', 'active', 'pending', 'pending', 'pending', 'pending', 'pending']);
      assert.equal(await page.locator('.log-box').count(), 0);
      await page.locator('.log-toggle').click();
      assert.equal(await page.locator('.log-toggle').getAttribute('aria-expanded'), 'true');
      const box = page.locator('.log-box');
      assert.equal(await box.evaluate((element) => element.getBoundingClientRect().height), 340);
      await settled(async () => (await belowView(page)) <= 1, true);
      await emit(page, 'deploy-log', 'one more line\n');
      await settled(async () => (await belowView(page)) <= 1, true);
      assert.equal(await copiedLog(page), ['🚀 Starting deployment...\n', ...lines, 'one more line\n'].join(''));
      assert.equal(await page.locator('.deployment-select').isDisabled(), true);
      assert.equal(await page.locator('.rollback-btn').first().isDisabled(), true);
      assert.equal(await page.locator('.deploy-btn').innerText(), 'Deploying…');
      await page.locator('.workspace').evaluate((workspace) => workspace.scrollTo(0, workspace.scrollHeight));
      await screenshot(page, `deploy-during-${colorScheme}-en-920`);

      for (const name of ['build', 'transfer-images']) await step(page, name, 'done');
      for (const name of ['transfer-config', 'run-compose', 'health']) {
        await step(page, name, 'active');
        await step(page, name, 'done');
      }
      await step(page, 'done', 'done');
      await emit(page, 'deploy-log', '\n✅ Deployment completed successfully!\n');
      const historyCalls = (await calls(page, 'history_list')).length;
      await page.evaluate(() => window.__settle('deploy', { ok: { success: true } }));
      await page.locator('.deploy-btn', { hasText: '✅ Deployment complete' }).waitFor();
      assert.deepEqual(await pills(page), Array(7).fill('done'));
      assert.deepEqual((await calls(page, 'history_list')).slice(historyCalls - 1), [{ deploymentId: 'dep-1' }, { deploymentId: 'dep-1' }]);
      assert.equal(await page.locator('.cancel-btn').count(), 0);
      await page.locator('.workspace').evaluate((workspace) => workspace.scrollTo(0, workspace.scrollHeight));
      await screenshot(page, `deploy-after-${colorScheme}-en-920`);
      await page.locator('.deploy-btn', { hasText: 'Start deployment' }).waitFor({ timeout: 4000 });
    });
  }

  test('the log box copies the lines as one text, and stays at the bottom of a long log', async (t) => {
    const page = await open(t);
    await page.evaluate(() => {
      window.__stores.runStore.run(/** @type {DeployConfig} */ ({}), 'dep-1', 'shop-web');
    });
    await page.locator('.log-toggle').click();
    // Chunks of every shape: blank lines, chunks without a line end, one long line.
    const chunks = [];
    for (let i = 0; i < 3000; i++) chunks.push(i % 7 === 0 ? `\n#${i} ` : i % 5 === 0 ? `part ${i}` : `line ${i} ${'x'.repeat(i % 300)}\n`);
    await page.evaluate((all) => all.forEach((chunk) => window.__emit('deploy-log', chunk)), chunks);
    assert.equal(await copiedLog(page), chunks.join(''));
    await settled(async () => (await belowView(page)) <= 1, true);
    await page.evaluate(() => window.__settle('deploy', { err: '배포 태스크 실패: panicked' }));
    await page.locator('.deploy-btn', { hasText: '❌ Deployment failed' }).waitFor();
    assert.ok((await copiedLog(page)).endsWith('\n❌ Error: 배포 태스크 실패: panicked\n'));
    await settled(async () => (await belowView(page)) <= 1, true);
  });

  test('a failed build: the pills, the colours of both themes, and a password server', async (t) => {
    const page = await open(t, { id: 'dep-2', locale: 'ko' });
    assert.equal(await page.locator('.deploy-btn').isDisabled(), true);
    await page.locator('#deploy-password').fill('  secret  ');
    await page.locator('.deploy-btn').click();
    const [sent] = await calls(page, 'deploy');
    assert.deepEqual(sent.config.sshConfig, { host: 'staging.example.net', username: 'root', port: 2222, privateKeyPath: null, password: '  secret  ', authMethod: 'password' });
    await page.locator('.log-toggle').click();
    assert.equal(await page.locator('.log-box').evaluate((box) => getComputedStyle(box, '::before').content), '"No logs yet…"');
    await step(page, 'start', 'active');
    await step(page, 'build', 'active');
    await step(page, 'build', 'error', 'docker build 실패 (exit 1)');
    await step(page, 'done', 'error', 'docker build 실패 (exit 1)');
    await emit(page, 'deploy-log', '\n❌ Error: docker build 실패 (exit 1)\n');
    await page.evaluate(() => window.__settle('deploy', { ok: { success: false, error: 'docker build 실패 (exit 1)' } }));
    await page.locator('.deploy-btn', { hasText: '❌ 배포 실패' }).waitFor();
    assert.deepEqual(await pills(page), ['done', 'error', 'pending', 'pending', 'pending', 'pending', 'error']);
    const colours = () =>
      page.locator('.step-pill').evaluateAll((all) => all.slice(0, 2).map((pill) => getComputedStyle(pill).color));
    const box = () => page.locator('.log-box').evaluate((element) => getComputedStyle(element).backgroundColor);
    await settled(colours, ['rgb(23, 23, 25)', 'rgb(255, 66, 66)']);
    assert.equal(await box(), 'rgb(247, 247, 248)');
    await screenshot(page, 'deploy-failed-light-ko-920');
    await page.emulateMedia({ colorScheme: 'dark' });
    await settled(colours, ['rgb(247, 247, 248)', 'rgb(255, 99, 99)']);
    assert.equal(await box(), 'rgb(15, 15, 16)');
    await screenshot(page, 'deploy-failed-dark-ko-920');
  });

  test('an active pill spins in the primary colour; at 560 px the summary is one column', async (t) => {
    const page = await open(t, { width: 560 });
    await page.evaluate(() => {
      window.__stores.runStore.run(/** @type {DeployConfig} */ ({}), 'dep-1', 'shop-web');
    });
    await step(page, 'transfer-images', 'active');
    const active = page.locator('.step-pill.active');
    await settled(() => active.evaluate((pill) => getComputedStyle(pill).color), 'rgb(0, 102, 255)');
    assert.equal(await active.locator('.spinner').evaluate((spinner) => getComputedStyle(spinner).animationDuration), '0.7s');
    const columns = await page.locator('.run-summary').evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
    assert.equal(columns, 1);
    await screenshot(page, 'deploy-running-light-en-560');
  });

  test('at 560 px a long name wraps in the title, and the history card keeps its versions beside nothing', async (t) => {
    const long = 'webshop-storefront-production-eu-west-blue-green';
    const page = await open(t, { width: 560, extra: { deployments_list: { ok: [{ ...deployments[0], name: long }, deployments[1]] }, deployment_load: { byArg: 'id', ok: { 'dep-1': { ...deployments[0], name: long } } } } });
    await page.locator('.history-row').first().waitFor();
    assert.deepEqual(await layoutFaults(page, '.history-row', ['.history-time', '.history-details', '.rollback-btn'], ['.history-time', '.history-details']), []);
    assert.deepEqual(await layoutFaults(page, '.page-head', ['.page-head-text', '.page-actions'], ['.page-title']), []);
    await page.locator('.card.history').scrollIntoViewIfNeeded();
    await screenshot(page, 'deploy-history-long-light-en-560');
  });

  test('loads answered out of order leave only the deployment opened last', async (t) => {
    const page = await open(t, { extra: { deployment_load: { defer: true } }, id: '', ready: '.page.deploy .not-loaded' });
    await page.evaluate(() => window.__stores.routeStore.openDeploy('dep-1'));
    await page.waitForFunction(() => window.__bridgeLog.deferred.deployment_load);
    // While the load runs the screen shows its head alone.
    assert.equal(await page.locator('.not-loaded').count(), 0);
    await page.evaluate(() => {
      const first = window.__bridgeLog.deferred.deployment_load;
      window.__firstLoad = first;
      delete window.__bridgeLog.deferred.deployment_load;
    });
    await page.evaluate(() => window.__stores.routeStore.openDeploy('dep-2'));
    await page.waitForFunction(() => window.__bridgeLog.deferred.deployment_load);
    await page.evaluate((dep) => window.__settle('deployment_load', { ok: dep }), deployments[1]);
    await page.locator('.summary').waitFor();
    await page.evaluate((dep) => window.__firstLoad.resolve(dep), deployments[0]);
    await page.waitForTimeout(200);
    assert.equal(await page.locator('.page-title').innerText(), 'billing');
    assert.deepEqual(await page.locator('.summary-item dd').allInnerTexts(), ['Web stack (docker-compose.yml)', '.env.production', 'root@staging.example.net', 'Password']);
    assert.deepEqual((await calls(page, 'server_load')).map((args) => args.id), ['srv-2']);
  });
});

describe('the run screen tells why it cannot run, and how a run failed', () => {
  const broken = 'compose 파싱 실패: mapping values are not allowed in this context at line 3 column 9';
  const unparsable = {
    load_compose_by_path: { byArg: 'path', ok: { [profile.composePath]: null } },
    parse_compose: { err: broken },
  };

  for (const [locale, width, texts] of /** @type {const} */ ([
    ['en', 920, { failed: 'The compose file could not be analysed', editor: 'Edit the Compose profile' }],
    ['ko', 560, { failed: 'compose 파일을 분석하지 못해', editor: 'Compose 프로필 편집' }],
  ])) {
    test(`an unparsable compose file shows the analysis message and the way to its editor, ${locale} ${width}`, async (t) => {
      const page = await open(t, { locale, width, extra: unparsable });
      const card = page.locator('.card.compose-failed');
      await card.waitFor();
      assert.ok((await card.locator('[role="alert"]').innerText()).includes(texts.failed));
      assert.equal(await card.locator('.compose-error-text').innerText(), broken);
      assert.deepEqual(await calls(page, 'parse_compose'), [{ path: profile.composePath }]);
      assert.equal(await page.locator('.image-row').count(), 0);
      assert.equal(await page.locator('.deploy-btn').isDisabled(), true);
      // The records after the analysis still load: the screen names the server and keeps the history.
      await page.locator('.history-row').first().waitFor();
      assert.equal(await page.locator('.summary-item dd').nth(2).innerText(), 'deploy@10.0.0.4');
      await screenshot(page, `deploy-compose-failed-light-${locale}-${width}`);

      await card.getByRole('button', { name: texts.editor }).click();
      await page.locator('.page.record-list .editor-card').waitFor();
      assert.equal((await page.evaluate(() => window.__stores.routeStore.route)), 'compose');
      await settled(() => page.locator('.editor-card [name="name"]').inputValue(), 'Web stack');
    });
  }

  test('an unreadable compose file reads as the reading failure', async (t) => {
    const unreadable = 'compose 파일 읽기 실패: Permission denied (os error 13)';
    const page = await open(t, { extra: { ...unparsable, parse_compose: { err: unreadable } } });
    await page.locator('.compose-error-text', { hasText: unreadable }).waitFor();
  });

  test('a file mended between the two reads is offered as the strict read gives it', async (t) => {
    const page = await open(t, { extra: { ...unparsable, parse_compose: { ok: { path: profile.composePath, content: '', images } } } });
    await page.locator('.image-row').nth(2).waitFor();
    assert.equal(await page.locator('.compose-failed').count(), 0);
    assert.equal(await page.locator('.deploy-btn').isDisabled(), false);
  });

  const fiveRows = Array.from({ length: 5 }, (_, n) => ({ ...history['dep-1'][0], id: `h-${n}`, version: `17658000002${n}0` }));
  for (const [locale, width, texts] of /** @type {const} */ ([
    ['en', 920, { fail: '❌ Deployment failed', line: 'Stopped at Build images: docker build 실패 (exit 1)', start: 'Start deployment', stopped: 'The run stopped: 배포 태스크 실패: panicked' }],
    ['ko', 560, { fail: '❌ 배포 실패', line: '이미지 빌드 단계에서 멈췄습니다: docker build 실패 (exit 1)', start: '배포 시작', stopped: '실행이 멈췄습니다: 배포 태스크 실패: panicked' }],
  ])) {
    test(`a run comes into view as it starts and its failure stays at the top, ${locale} ${width}`, async (t) => {
      const page = await open(t, { locale, width, extra: { history_list: { byArg: 'deploymentId', ok: { ...history, 'dep-1': fiveRows } } } });
      await page.locator('.history-row').nth(4).waitFor();
      await page.locator('.deploy-btn').click();
      const card = page.locator('.run-progress');
      await card.waitFor();
      await page.waitForFunction(() => document.activeElement?.classList.contains('run-progress'));
      const inView = () =>
        card.evaluate((element) => {
          const box = element.getBoundingClientRect();
          const area = /** @type {Element} */ (element.closest('.workspace')).getBoundingClientRect();
          return box.top >= area.top - 1 && box.top < area.bottom - 40;
        });
      assert.equal(await inView(), true);

      await step(page, 'start', 'active');
      await step(page, 'build', 'active');
      await step(page, 'build', 'error', 'docker build 실패 (exit 1)');
      await step(page, 'done', 'error', 'docker build 실패 (exit 1)');
      await page.evaluate(() => window.__settle('deploy', { ok: { success: false, error: 'docker build 실패 (exit 1)' } }));
      await page.locator('.workspace').evaluate((workspace) => workspace.scrollTo(0, 0));
      const line = page.locator('.run-failed-line');
      await line.waitFor();
      assert.equal(await line.locator('.run-failed-key').innerText(), texts.fail);
      assert.equal(await line.locator('.run-failed-text').innerText(), texts.line);
      const top = await line.evaluate((element) => element.getBoundingClientRect().top);
      assert.ok(top < 200, `the failure line is at the top: ${top}`);
      await screenshot(page, `deploy-failed-top-light-${locale}-${width}`);
      // The button's status text goes back after its while; the failure line stays.
      await page.locator('.deploy-btn', { hasText: texts.start }).waitFor({ timeout: 4000 });
      assert.equal(await line.isVisible(), true);

      // The next run starts without it; a rejected one reads as a run that stopped.
      await page.locator('.deploy-btn').click();
      assert.equal(await line.count(), 0);
      await page.evaluate(() => window.__settle('deploy', { err: '배포 태스크 실패: panicked' }));
      assert.equal(await line.locator('.run-failed-text').innerText(), texts.stopped);
      await page.locator('.deploy-btn').click();
      await page.evaluate(() => window.__settle('deploy', { ok: { success: true } }));
      await page.locator('.deploy-btn', { hasText: locale === 'en' ? '✅ Deployment complete' : '✅ 배포 완료' }).waitFor();
      assert.equal(await line.count(), 0);
    });
  }

  test('a rollback comes into view as it starts and tells its own failure', async (t) => {
    const page = await open(t);
    await page.locator('.rollback-btn').first().click();
    await page.waitForFunction(() => document.activeElement?.classList.contains('run-progress'));
    await step(page, 'run-compose', 'error', 'docker compose up 실패 (exit 1)');
    await page.evaluate(() => window.__settle('rollback', { ok: { success: false, error: 'docker compose up 실패 (exit 1)' } }));
    await page.locator('.run-failed-line', { hasText: 'Stopped at Run on server: docker compose up 실패 (exit 1)' }).waitFor();
    assert.equal(await page.locator('.run-failed-key').innerText(), '❌ Rollback failed');
  });
});
