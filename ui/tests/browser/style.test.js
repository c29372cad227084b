import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serveDist, launchBrowser, openPage, fixtureDir } from './harness.js';

let server;
let chrome;
let page;
let context;
before(async () => {
  server = await serveDist(fixtureDir);
  chrome = await launchBrowser();
  ({ page, context } = await openPage(chrome.browser, server.url, { storage: { 'kestravine.locale': 'ko' } }));
  await page.locator('.sidebar').waitFor();
});
after(async () => {
  await context?.close();
  await chrome?.close();
  await server?.close();
});

// Shared components are used by screens still to come; these place them on
// the page as those screens will.
const place = (html) =>
  page.evaluate((markup) => {
    const holder = document.createElement('div');
    holder.id = 'probe';
    holder.innerHTML = markup;
    document.querySelector('.workspace').replaceChildren(holder);
  }, html);

test('an empty log box says so in both languages, a filled one shows only its text', async () => {
  await place('<pre class="log-box"></pre><pre class="log-box">step 1\n</pre>');
  await page.evaluate(() => document.querySelectorAll('.log-box')[0].append(document.createTextNode('')));
  const before = await page.evaluate(() =>
    [...document.querySelectorAll('.log-box')].map((box) => getComputedStyle(box, '::before').content),
  );
  assert.deepEqual(before, ['"No logs yet…"', 'none']);
});

test('a disabled primary button keeps its colour at 45 percent and does not move when pressed', async () => {
  await place('<button class="btn btn-primary" disabled>배포</button>');
  const button = page.locator('#probe .btn');
  const box = await button.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const style = await button.evaluate((element) => {
    const computed = getComputedStyle(element);
    return [computed.opacity, computed.backgroundColor, computed.transform, computed.cursor];
  });
  await page.mouse.up();
  assert.deepEqual(style, ['0.45', 'rgb(0, 102, 255)', 'none', 'not-allowed']);
});

test('step pills take their colours from the theme', async () => {
  await place(
    ['pending', 'active', 'done', 'error']
      .map((status) => `<span class="step-pill ${status}"><span class="step-icon"></span>x</span>`)
      .join(''),
  );
  const colours = () =>
    page.evaluate(() => [...document.querySelectorAll('.step-pill')].map((pill) => getComputedStyle(pill).color));
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForTimeout(300);
  const light = await colours();
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForTimeout(300);
  const dark = await colours();
  assert.deepEqual(light.slice(1), ['rgb(0, 102, 255)', 'rgb(23, 23, 25)', 'rgb(255, 66, 66)']);
  assert.deepEqual(dark.slice(1), ['rgb(51, 133, 255)', 'rgb(247, 247, 248)', 'rgb(255, 99, 99)']);
});

test('the root holds the 200 base tokens, and both themes the same 54 semantic colours', async () => {
  const sets = await page.evaluate(() => {
    const names = {};
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (!(rule instanceof CSSStyleRule) || !rule.selectorText.startsWith(':root')) continue;
        const custom = [...rule.style].filter((name) => name.startsWith('--'));
        if (custom.length > 0) (names[rule.selectorText] ??= []).push(...custom);
      }
    }
    return names;
  });
  assert.deepEqual(Object.keys(sets).sort(), [':root', ':root, :root[data-theme="light"]', ':root[data-theme="dark"]']);
  const base = sets[':root'];
  const prefixes = ['--color-', '--opacity-', '--shadow-', '--radius-', '--width-', '--height-', '--margin-', '--font-family-', '--font-weight-'];
  assert.deepEqual(
    prefixes.map((prefix) => base.filter((name) => name.startsWith(prefix)).length),
    [166, 15, 7, 1, 2, 1, 3, 1, 4],
  );
  assert.equal(base.length, 200);
  const light = sets[':root, :root[data-theme="light"]'];
  assert.equal(light.length, 54);
  assert.deepEqual([...sets[':root[data-theme="dark"]']].sort(), [...light].sort());
});
