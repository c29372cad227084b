import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { useBrowser, openFor, distDir } from './harness.js';

useBrowser(distDir);

test('the entry document has one module script, one stylesheet and only the mount point', async () => {
  const html = await readFile(join(distDir, 'index.html'), 'utf8');
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<meta charset="UTF-8"/);
  assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0"/);
  assert.match(html, /<title>Kestravine<\/title>/);
  assert.equal([...html.matchAll(/<script type="module"[^>]*src="\.\/assets\/[^"]+\.js"/g)].length, 1);
  assert.equal([...html.matchAll(/<script/g)].length, 1);
  assert.equal([...html.matchAll(/<link rel="stylesheet"[^>]*href="\.\/assets\/[^"]+\.css"/g)].length, 1);
  assert.match(html, /<body><div id="app"><\/div><\/body>/);
});

test('the page starts without errors and loads its font from a relative path', async (t) => {
  const page = await openFor(t);
  await page.evaluate(() => document.fonts.load('16px "Pretendard Variable"'));
  const loaded = await page.evaluate(() => document.fonts.check('16px "Pretendard Variable"'));
  assert.equal(loaded, true);
});
