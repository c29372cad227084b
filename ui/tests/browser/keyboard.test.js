import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, open, nav, PAIR } from './screens.js';
import { servers, compose, deployments } from './record_store.js';

useBrowser();

const records = { servers: servers(), compose: compose(), deployments: deployments() };

// What has the keyboard's focus: its tag, name or class, enough to tell the fields apart.
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element ? `${element.tagName.toLowerCase()}${element.getAttribute('name') ? `[name=${element.getAttribute('name')}]` : ''}.${[...element.classList].join('.')}` : '';
  });

describe('the keyboard', () => {
  test('Escape closes an editor as its Cancel does, the innermost one first', async (t) => {
    const page = await open(t, { records });
    await nav(page, 'servers');
    await page.locator('.new-button').click();
    await page.locator('.editor-card [name="host"]').fill('10.0.0.9');
    await page.keyboard.press('Escape');
    await page.locator('.editor-card').waitFor({ state: 'detached' });
    assert.equal((await page.evaluate(() => window.__store.servers.length)), 2, 'nothing saved');

    await nav(page, 'compose');
    await page.locator('.list-row .edit-button').first().click();
    await page.locator('.editor-card [name="name"]').focus();
    await page.keyboard.press('Escape');
    await page.locator('.editor-card').waitFor({ state: 'detached' });

    await nav(page, 'deployments');
    await page.locator('.new-button').click();
    await page.locator('.deployment-editor .add-server').click();
    await page.locator('.inline-editor [name="host"]').focus();
    await page.keyboard.press('Escape');
    await page.locator('.inline-editor').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.deployment-editor').count(), 1, 'the deployment editor stays');
    await page.locator('.deployment-editor [name="name"]').focus();
    await page.keyboard.press('Escape');
    await page.locator('.deployment-editor').waitFor({ state: 'detached' });
    await page.locator('.page.deployments .list-row').first().waitFor();

    // The wizard closes as its Close button does.
    await page.evaluate(() => window.__stores.routeStore.startSetup());
    await page.locator('.page.wizard select').first().focus();
    await page.keyboard.press('Escape');
    await page.locator('.page.wizard').waitFor({ state: 'detached' });
  });

  for (const variant of PAIR) {
    test(`the wizard takes the focus to each new step's first field, ${variant.locale} ${variant.width}`, async (t) => {
      const page = await open(t, { records, ...variant });
      await page.evaluate(() => window.__stores.routeStore.startSetup());
      await page.locator('#wizard-server').selectOption('srv-1');
      await page.locator('.use-button').click();
      await page.waitForFunction(() => document.activeElement?.id === 'wizard-compose');
      await page.locator('#wizard-compose').selectOption('cmp-2');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.locator('.deployment-editor').waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'name');
      assert.equal(await focused(page), 'input[name=name].input');
      // Going back to a finished step takes the focus there too.
      await page.locator('.wiz-step').first().click();
      await page.waitForFunction(() => document.activeElement?.id === 'wizard-server');
    });
  }

  test('the port field refuses anything but digits, with the range message', async (t) => {
    const page = await open(t, { records });
    await nav(page, 'servers');
    await page.locator('.new-button').click();
    for (const [field, value] of [['name', 'edge'], ['host', '10.0.0.9'], ['username', 'deploy']]) {
      await page.locator(`.editor-card [name="${field}"]`).fill(value);
    }
    const port = page.locator('.editor-card [name="port"]');
    const save = page.locator('.editor-card .save-button');
    for (const typed of ['36903x', '1e3', '-22', '22.5', '70000']) {
      await port.fill(typed);
      assert.equal(await page.locator('.editor-card .field-error').innerText(), 'The port must be a whole number from 1 to 65535.', typed);
      assert.equal(await port.getAttribute('aria-invalid'), 'true', typed);
      assert.equal(await save.isDisabled(), true, typed);
    }
    await port.fill('36903');
    assert.equal(await page.locator('.editor-card .field-error').count(), 0);
    await save.click();
    await page.locator('.editor-card').waitFor({ state: 'detached' });
    const saved = await page.evaluate(() => window.__store.servers.at(-1).sshConfig.port);
    assert.equal(saved, 36903);
  });
});
