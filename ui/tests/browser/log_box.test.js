import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openFor, screenshot } from './harness.js';

/** @import { DeployConfig } from '../../src/lib/records.js' */

useBrowser();

const LINES = 100_000;

const deployment = { id: 'dep-1', name: 'shop-web', composeProfileId: 'cmp-1', serverConfigId: 'srv-1', remotePath: '/opt/shop-web' };
const profile = { id: 'cmp-1', name: 'Web stack', composePath: '/srv/web/docker-compose.yml' };
const server = { id: 'srv-1', name: 'Production', sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, authMethod: 'key' } };
const results = {
  servers_list: { ok: [] },
  compose_list: { ok: [profile] },
  deployments_list: { ok: [deployment] },
  deployment_load: { ok: deployment },
  compose_load: { ok: profile },
  load_compose_by_path: { ok: { path: profile.composePath, content: '', images: [] } },
  server_load: { ok: server },
  history_list: { ok: [] },
  deploy: { defer: true },
};

/**
 * @param {import('node:test').TestContext} t
 * @param {'light' | 'dark'} [colorScheme]
 */
async function open(t, colorScheme = 'light') {
  const page = await openFor(t, { colorScheme, results });
  await page.locator('.sidebar').waitFor();
  await page.evaluate(() => window.__stores.routeStore.openDeploy('dep-1'));
  await page.locator('.page.deploy .summary').waitFor();
  await page.evaluate(() => {
    window.__stores.runStore.run(/** @type {DeployConfig} */ ({}), 'dep-1', 'shop-web');
  });
  await page.locator('.log-toggle').click();
  await page.locator('.log-box').scrollIntoViewIfNeeded();
  return page;
}

// 100,000 numbered lines of 80 bytes in chunks of every shape: lines split
// across chunks, several lines in one, carriage returns inside a line.
function feed(page, from, count) {
  return page.evaluate(
    ([from, count]) => {
      const line = (n) => {
        const head = `${String(n).padStart(6, '0')} `;
        return head + (n % 10 === 3 ? 'progress 10%\rprogress 99%'.padEnd(72, '.') : 'x'.repeat(72)) + '\n';
      };
      const chunks = [];
      let text = '';
      for (let n = from; n < from + count; n++) text += line(n);
      for (let at = 0, size = 1; at < text.length; at += size, size = (size * 7 + 13) % 400 || 1) chunks.push(text.slice(at, at + size));
      for (const chunk of chunks) window.__emit('deploy-log', chunk);
      window.__fed = (window.__fed ?? '') + text;
    },
    [from, count],
  );
}

const frames = (page, n = 3) =>
  page.evaluate((n) => new Promise((resolve) => {
    const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
    next(n);
  }), n);

// The numbers of the lines shown in the box's view, top to bottom, read from
// where the page laid each drawn line out.
const shownLines = (page) =>
  page.locator('.log-box').evaluate((box) => {
    const view = box.getBoundingClientRect();
    const numbers = [];
    for (const block of box.querySelectorAll('.log-block')) {
      const text = /** @type {Text} */ (block.firstChild);
      for (let start = 0; start < text.length; start = text.data.indexOf('\n', start) + 1 || text.length) {
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, start + 1);
        const { top, bottom } = range.getBoundingClientRect();
        if (top >= view.top && bottom <= view.bottom) numbers.push(Number(text.data.slice(start, start + 6)));
      }
    }
    return numbers;
  });

const belowView = (page) => page.locator('.log-box').evaluate((box) => box.scrollHeight - box.clientHeight - box.scrollTop);

// What a copy of the current selection puts on the clipboard.
const copied = (page) =>
  page.evaluate(() => {
    const data = new DataTransfer();
    document.querySelector('.log-box').dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
    return data.getData('text/plain');
  });

const consecutive = (numbers) => numbers.length > 5 && numbers.every((n, i) => i === 0 || n === numbers[i - 1] + 1);

describe('log box over a long log', () => {
  test('draws only the lines in view, wherever the user scrolls, and copies the text exactly', async (t) => {
    const page = await open(t);
    await feed(page, 0, LINES);
    await frames(page);
    const box = page.locator('.log-box');
    assert.ok((await belowView(page)) <= 1, 'it follows the end');
    const end = await shownLines(page);
    assert.ok(consecutive(end) && end.at(-1) === LINES - 1, `the last lines are shown: ${end}`);
    const drawn = await box.evaluate((element) => element.textContent.length);
    assert.ok(drawn < 100_000, `only the lines near the view are drawn: ${drawn} characters`);

    await box.evaluate((element) => (element.scrollTop = 0));
    await frames(page);
    const top = await shownLines(page);
    assert.ok(consecutive(top) && top[0] === 0, `the first lines are shown: ${top}`);

    await box.evaluate((element) => (element.scrollTop = (element.scrollHeight - element.clientHeight) / 2));
    await frames(page);
    const middle = await shownLines(page);
    assert.ok(consecutive(middle) && Math.abs(middle[0] - LINES / 2) < LINES / 50, `lines from the middle are shown: ${middle}`);

    await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('.log-box'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    assert.ok((await copied(page)) === (await page.evaluate(() => window.__fed)), 'a copy of the whole box is the chunks joined');
    assert.ok((await page.evaluate(() => window.__stores.runStore.logText === window.__fed)), 'the run store holds the chunks joined');

    // A selection from line 10 to a line far below, scrolled to: its start is no
    // longer near the view, and the lines between were never drawn.
    await box.evaluate((element) => (element.scrollTop = 0));
    await frames(page);
    await page.evaluate(() => {
      const block = document.querySelector('.log-block');
      const text = /** @type {Text} */ (block.firstChild);
      getSelection().setBaseAndExtent(text, text.data.indexOf('000010 ') + 3, text, text.data.indexOf('000010 ') + 3);
    });
    await box.evaluate((element) => (element.scrollTop = element.scrollHeight * 0.9));
    await frames(page);
    const [expected, kept] = await page.evaluate(() => {
      const box = document.querySelector('.log-box');
      const view = box.getBoundingClientRect();
      const middle = view.top + view.height / 2;
      const block = [...box.querySelectorAll('.log-block')].find((element) => {
        const { top, bottom } = element.getBoundingClientRect();
        return top <= middle && bottom >= middle;
      });
      const text = /** @type {Text} */ (block.firstChild);
      const offset = text.data.indexOf('\n', text.length / 2) + 5;
      getSelection().extend(text, offset);
      const fed = window.__fed;
      const blockStart = fed.indexOf(text.data);
      return [fed.slice(fed.indexOf('000010 ') + 3, blockStart + offset), !!getSelection().anchorNode?.isConnected];
    });
    assert.ok(kept, 'the start of the selection is kept while the user scrolls away');
    const range = await copied(page);
    assert.ok(range.length > 80 * 80_000, `the copy spans the lines between: ${range.length}`);
    assert.ok(range === expected, 'a copy of a range of lines is their text');
  });

  test('follows the end while at the bottom and stays put once scrolled up', async (t) => {
    const page = await open(t, 'dark');
    await feed(page, 0, 20_000);
    await frames(page);
    assert.ok((await belowView(page)) <= 1);

    const box = page.locator('.log-box');
    await page.locator('.clear-log').scrollIntoViewIfNeeded();
    const area = await box.boundingBox();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
    await page.mouse.wheel(0, -3000);
    await page.waitForFunction(() => {
      const box = document.querySelector('.log-box');
      return box.scrollHeight - box.clientHeight - box.scrollTop > 2000;
    });
    await frames(page, 10);
    const before = [await box.evaluate((element) => element.scrollTop), await shownLines(page)];
    await feed(page, 20_000, 20_000);
    await frames(page, 5);
    const after = [await box.evaluate((element) => element.scrollTop), await shownLines(page)];
    assert.deepEqual(after, before, 'a burst leaves a user who scrolled up where they were');
    assert.ok(after[1].at(-1) < 20_000);

    await box.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await frames(page);
    await feed(page, 40_000, 20_000);
    await frames(page);
    assert.ok((await belowView(page)) <= 1, 'back at the bottom it follows again');
    assert.equal((await shownLines(page)).at(-1), 59_999);
    await screenshot(page, 'log-box-long-dark-en-920');

    await page.locator('.clear-log').click();
    await frames(page);
    assert.equal(await box.evaluate((element) => getComputedStyle(element, '::before').content), '"No logs yet…"');
    assert.equal(await box.evaluate((element) => element.textContent), '');
  });
});
