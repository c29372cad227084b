import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openShared } from './harness.js';

useBrowser();
let page;
before(async () => {
  ({ page } = await openShared({ storage: { 'kestravine.locale': 'ko' } }));
  await page.locator('.sidebar').waitFor();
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
