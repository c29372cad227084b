import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { servers, compose } from './record_store.js';
import { useBrowser, PAIR, FOUR, open, nav, texts, calls, stored, queueDialogs, shots, hasValue } from './screens.js';

useBrowser();

describe('servers', () => {
  test('empty: the empty card opens the new editor, which replaces it', async (t) => {
    const page = await open(t);
    await nav(page, 'servers');
    assert.deepEqual(await texts(page, '.page-title'), ['Servers']);
    assert.deepEqual(await texts(page, '.empty-title'), ['No servers yet']);
    await page.locator('.empty .btn-primary').click();
    assert.deepEqual(await texts(page, '.card-title'), ['New server']);
    assert.equal(await page.locator('.empty').count(), 0);
    assert.equal(await page.locator('[name="port"]').inputValue(), '22');
    assert.equal(await page.locator('.file-name').innerText(), '~/.ssh/id_ed25519 (default)');
  });

  test('looks: empty, filled and in the editor', async (t) => {
    await shots(t, 'servers-empty', PAIR, {}, (page) => nav(page, 'servers'));
    await shots(t, 'servers-list', PAIR, { servers: servers() }, (page) => nav(page, 'servers'));
    await shots(t, 'servers-editor', FOUR, { servers: servers() }, async (page) => {
      await nav(page, 'servers');
      await page.locator('.edit-button').nth(1).click();
      await hasValue(page, '[name="host"]', 'staging.example.net');
      await page.locator('.test-button').click();
      await page.locator('.test-result').waitFor();
    });
  });

  test('edit loads the record and marks its row; save stores it trimmed without a password and closes the editor', async (t) => {
    const page = await open(t, { records: { servers: servers() } });
    await nav(page, 'servers');
    assert.deepEqual(await texts(page, '.list-row-details'), ['deploy@10.0.0.4', 'root@staging.example.net']);
    await page.locator('.edit-button').nth(1).click();
    assert.deepEqual(await texts(page, '.card-title'), ['Edit server']);
    await hasValue(page, '[name="host"]', 'staging.example.net');
    assert.equal(await page.locator('[name="port"]').inputValue(), '2222');
    assert.equal(await page.locator('input[value="password"]').isChecked(), true);
    assert.deepEqual(await page.locator('.list-row').evaluateAll((rows) => rows.map((row) => row.classList.contains('is-editing'))), [false, true]);

    await page.locator('[name="testPassword"]').fill('s3cret "$(rm -rf ~)"');
    await page.locator('.test-button').click();
    await page.locator('.test-result.ok').waitFor();
    await page.locator('[name="name"]').fill('  Staging ‮RTL‬ 🚀  ');
    await page.locator('[name="port"]').fill('');
    await page.locator('.save-button').click();
    await page.locator('.editor-card').waitFor({ state: 'detached' });
    const saved = (await stored(page, 'servers'))[1];
    assert.deepEqual(saved, {
      id: 'srv-2',
      name: 'Staging ‮RTL‬ 🚀',
      sshConfig: { host: 'staging.example.net', username: 'root', port: 22, privateKeyPath: null, authMethod: 'password' },
    });
    assert.equal((await calls(page, 'test_connection'))[0].sshConfig.password, 's3cret "$(rm -rf ~)"');
    assert.deepEqual(await texts(page, '.list-row-name'), ['Production', 'Staging ‮RTL‬ 🚀']);
  });

  test('a rejected save shows the text under the form and keeps the input', async (t) => {
    const page = await open(t, { records: { servers: servers() } });
    await nav(page, 'servers');
    await page.locator('.new-button').click();
    await page.evaluate(() => (window.__fail.server_save = 'servers.json 쓰기 실패: No space left on device'));
    for (const [name, value] of [['name', 'x'.repeat(10000)], ['host', 'h; rm -rf /'], ['username', "o'neil"], ['port', '2222']]) {
      await page.locator(`[name="${name}"]`).fill(value);
    }
    await page.locator('.save-button').click();
    await page.locator('.save-error').waitFor();
    assert.equal(await page.locator('.save-error').innerText(), 'servers.json 쓰기 실패: No space left on device');
    assert.equal((await page.locator('[name="name"]').inputValue()).length, 10000);
    assert.equal(await page.locator('[name="host"]').inputValue(), 'h; rm -rf /');
    assert.equal((await stored(page, 'servers')).length, 2);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.equal(overflow, 0);
  });

  test('delete asks first: declined keeps the record, confirmed removes it; an open editor stays', async (t) => {
    const page = await open(t, { records: { servers: servers() } });
    await nav(page, 'servers');
    await page.locator('.edit-button').first().click();
    await queueDialogs(page, false);
    await page.locator('.delete-button').first().click();
    await page.waitForTimeout(100);
    assert.equal((await stored(page, 'servers')).length, 2);
    const [question] = await calls(page, 'plugin:dialog|message');
    assert.deepEqual(question, { message: 'Delete server "Production"?', title: 'Delete server', kind: 'warning', buttons: 'OkCancel' });
    await queueDialogs(page, true);
    await page.locator('.delete-button').first().click();
    await page.locator('.list-row').nth(1).waitFor({ state: 'detached' });
    assert.deepEqual((await stored(page, 'servers')).map((s) => s.id), ['srv-2']);
    assert.deepEqual(await texts(page, '.card-title'), ['Edit server']);
  });
});


describe('compose', () => {
  test('looks: empty, filled and in the editor', async (t) => {
    await shots(t, 'compose-empty', PAIR, {}, (page) => nav(page, 'compose'));
    await shots(t, 'compose-list', PAIR, { compose: compose() }, (page) => nav(page, 'compose'));
    await shots(t, 'compose-editor', FOUR, { compose: compose() }, async (page) => {
      await nav(page, 'compose');
      await page.locator('.edit-button').first().click();
      await page.locator('.file-name.ok').nth(1).waitFor();
    });
  });

  test('rows show the file names; a new profile takes its name from the chosen file', async (t) => {
    const page = await open(t, { records: { compose: compose() } });
    await nav(page, 'compose');
    assert.deepEqual(await texts(page, '.list-row-details'), ['docker-compose.yml · .env.production', 'compose.yaml']);
    await page.locator('.new-button').click();
    assert.deepEqual(await texts(page, '.card-title'), ['New Compose profile']);
    await queueDialogs(page, '/home/me/shop/docker-compose.YAML', '/home/me/shop/.env');
    await page.locator('.file-field button').first().click();
    await page.locator('.file-name.ok').waitFor();
    assert.equal(await page.locator('[name="name"]').inputValue(), 'docker-compose');
    await page.locator('.file-field button').nth(1).click();
    await page.locator('.file-name.ok').nth(1).waitFor();
    assert.equal((await calls(page, 'plugin:dialog|open'))[1].defaultPath, '/home/me/shop');
    await page.locator('.save-button').click();
    await page.locator('.editor-card').waitFor({ state: 'detached' });
    assert.deepEqual((await stored(page, 'compose'))[2], {
      id: 'cmp-new-1',
      name: 'docker-compose',
      composePath: '/home/me/shop/docker-compose.YAML',
      envFilePath: '/home/me/shop/.env',
    });
    assert.deepEqual(await texts(page, '.list-row-details'), ['docker-compose.yml · .env.production', 'compose.yaml', 'docker-compose.YAML · .env']);
  });

  test('opening new again keeps what was typed; switching to a record starts a fresh editor', async (t) => {
    const page = await open(t, { records: { compose: compose() } });
    await nav(page, 'compose');
    await page.locator('.new-button').click();
    await page.locator('[name="name"]').fill('half typed');
    await page.locator('.new-button').click();
    assert.equal(await page.locator('[name="name"]').inputValue(), 'half typed');
    await page.locator('.edit-button').nth(1).click();
    await hasValue(page, '[name="name"]', 'api');
    await page.locator('.new-button').click();
    assert.equal(await page.locator('[name="name"]').inputValue(), '');
  });
});

