import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { servers, compose, deployments } from './record_store.js';
import { useBrowser, PAIR, FOUR, open, nav, texts, calls, stored, queueDialogs, route, shots, hasValue } from './screens.js';

useBrowser();

describe('deployments', () => {
  test('looks: empty (setup needed and not), filled and in the editor', async (t) => {
    await shots(t, 'deployments-empty-setup', PAIR, {}, (page) => nav(page, 'deployments'));
    await shots(t, 'deployments-empty', PAIR, { servers: servers(), compose: compose() }, (page) => nav(page, 'deployments'));
    const filled = { servers: servers(), compose: compose(), deployments: deployments() };
    await shots(t, 'deployments-list', PAIR, filled, (page) => nav(page, 'deployments'));
    await shots(t, 'deployments-editor', FOUR, filled, async (page) => {
      await nav(page, 'deployments');
      await page.locator('.edit-button').first().click();
      await page.locator('[name="buildArgs"]').waitFor();
    });
    await shots(t, 'deployments-editor-inline', PAIR, filled, async (page) => {
      await nav(page, 'deployments');
      await page.locator('.new-button').click();
      await page.locator('.add-server').click();
      await page.locator('.inline-editor').waitFor();
    });
  });

  test('rows name the profile, the server and the path, with stand-ins for deleted ones', async (t) => {
    const page = await open(t, { records: { servers: servers(), compose: compose(), deployments: deployments() } });
    await nav(page, 'deployments');
    assert.deepEqual(await texts(page, '.list-row-details'), [
      'Web stack · deploy@10.0.0.4 · /opt/shop-web',
      'No Compose · root@staging.example.net · /opt/api',
      'api · No server · /srv/orphan',
    ]);
    await page.locator('.run-button').nth(1).click();
    assert.deepEqual(await route(page), ['deploy', null, 'dep-2']);
  });

  test('editing loads the build options open; saving keeps the list, a missing server keeps its id', async (t) => {
    const page = await open(t, { records: { servers: servers(), compose: compose(), deployments: deployments() } });
    await nav(page, 'deployments');
    await page.locator('.edit-button').nth(1).click();
    assert.deepEqual(await texts(page, '.page-title'), ['Edit deployment']);
    await hasValue(page, '[name="platform"]', 'linux/arm64');
    assert.equal(await page.locator('.adv-toggle').getAttribute('aria-expanded'), 'true');
    await page.locator('.list-button').click();

    await page.locator('.edit-button').nth(2).click();
    await hasValue(page, '[name="remotePath"]', '/srv/orphan');
    assert.equal(await page.locator('.adv-toggle').getAttribute('aria-expanded'), 'false');
    assert.equal(await page.locator('#deployment-server').evaluate((/** @type {HTMLSelectElement} */ select) => select.selectedIndex), -1);
    await page.locator('.adv-toggle').click();
    await page.locator('[name="buildArgs"]').fill('# pinned\r\nA=1\n=bad\nB = spaced\n');
    await page.locator('[name="buildSecrets"]').fill('id=npmrc,src=./.npmrc\ncache:./cache\nid=lonely');
    await page.locator('.adv-toggle').click();
    assert.equal(await page.locator('[name="buildArgs"]').isVisible(), false);
    assert.equal(await page.locator('.save-button').innerText(), 'Save changes');
    await page.locator('.save-button').click();
    await page.locator('.list-row').first().waitFor();
    assert.deepEqual(await route(page), ['deployments', null, '']);
    assert.deepEqual((await stored(page, 'deployments'))[2], {
      id: 'dep-3',
      name: 'orphan',
      composeProfileId: 'cmp-2',
      serverConfigId: 'srv-gone',
      remotePath: '/srv/orphan',
      buildOptions: {
        buildArgs: [{ key: 'A', value: '1' }, { key: 'B', value: ' spaced' }],
        buildSecrets: [{ id: 'npmrc', src: './.npmrc' }, { id: 'cache', src: './cache' }],
        platform: null,
      },
    });
  });

  test('a new deployment with an inline server opens the run screen once saved', async (t) => {
    const page = await open(t, { records: { servers: servers(), compose: compose() } });
    await nav(page, 'deployments');
    await page.locator('.empty .btn-primary').click();
    assert.deepEqual(await texts(page, '.page-title'), ['New deployment']);
    const save = page.locator('.deployment-editor > .form-actions .save-button');
    assert.equal(await save.innerText(), 'Create deployment');
    await page.locator('[name="name"]').first().fill('  shop  ');
    await page.locator('.add-server').click();
    const inline = page.locator('.inline-editor');
    await inline.locator('[name="name"]').fill('Fresh');
    await inline.locator('[name="host"]').fill('203.0.113.7');
    await inline.locator('[name="username"]').fill('ops');
    await inline.locator('.save-button').click();
    await inline.waitFor({ state: 'detached' });
    assert.equal(await page.locator('#deployment-server').inputValue(), 'srv-new-1');
    assert.equal(await page.locator('[name="name"]').first().inputValue(), '  shop  ');
    await page.locator('#deployment-compose').selectOption('cmp-2');
    await page.locator('[name="remotePath"]').fill(' /opt/shop ');
    await save.click();
    await page.waitForFunction(() => window.__stores.routeStore.route === 'deploy');
    const [id] = (await stored(page, 'deployments')).map((d) => d.id);
    assert.deepEqual(await route(page), ['deploy', null, id]);
    assert.deepEqual((await calls(page, 'deployment_save'))[0].dep, {
      id: '',
      name: 'shop',
      composeProfileId: 'cmp-2',
      serverConfigId: 'srv-new-1',
      remotePath: '/opt/shop',
      buildOptions: { buildArgs: [], buildSecrets: [], platform: null },
    });
  });

  test('with no server the new button opens the wizard; the intent "new" opens the editor all the same', async (t) => {
    const page = await open(t, { records: { compose: compose() } });
    await nav(page, 'deployments');
    await page.locator('.new-button').click();
    assert.deepEqual(await texts(page, '.page-title'), ['Set up your first deployment']);
    await page.locator('.close-button').click();
    assert.deepEqual(await texts(page, '.page-title'), ['Deployments']);
    await page.evaluate(() => window.__stores.routeStore.newDeployment());
    await page.locator('.deployment-editor').waitFor();
    assert.deepEqual(await route(page), ['deployments', null, '']);
  });

  test('delete asks with the deployment name and removes only when confirmed', async (t) => {
    const page = await open(t, { records: { servers: servers(), compose: compose(), deployments: deployments() } });
    await nav(page, 'deployments');
    await queueDialogs(page, false, true);
    await page.locator('.delete-button').first().click();
    await page.waitForTimeout(100);
    assert.equal((await stored(page, 'deployments')).length, 3);
    await page.locator('.delete-button').first().click();
    await page.locator('.list-row').nth(2).waitFor({ state: 'detached' });
    assert.deepEqual((await calls(page, 'plugin:dialog|message')).map((c) => c.message), [
      'Delete deployment "shop-web production"?',
      'Delete deployment "shop-web production"?',
    ]);
    assert.deepEqual(await texts(page, '.list-row-name'), ['api staging', 'orphan']);
  });
});

