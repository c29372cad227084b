import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useBrowser, openShared, screenshot, shotDir } from './harness.js';
import ko from '../../src/i18n/ko.js';
import en from '../../src/i18n/en.js';

const results = { servers_list: { ok: [] }, compose_list: { ok: [] }, deployments_list: { ok: [] } };
const shotPath = (name) => join(shotDir, name);
const sectionIds = ['intro', 'req', 'compose', 'env', 'setup', 'pipeline', 'run', 'rollback', 'security', 'trouble'];

// One page for the whole file (opening one is slow); each test gets a guide
// made afresh, as a user gets it on coming back from another screen.
useBrowser();
let page;
let errors;
before(async () => {
  ({ page, errors } = await openShared({ results, storage: { 'kestravine.locale': 'en' } }));
  await page.locator('.sidebar').waitFor();
});
after(() => assert.deepEqual(errors, []));

async function openGuide({ locale = 'en', colorScheme = 'light', width = 920, height = 840 } = {}) {
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme });
  await page.evaluate((code) => {
    const { routeStore, localeStore } = window.__stores;
    localeStore.setLocale(code);
    routeStore.go('dashboard');
  }, locale);
  await page.locator('.nav-item[data-route="guide"]').click();
  await page.locator('.cta').waitFor();
  await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, colorScheme);
  return page;
}

const marked = () => page.locator('.toc-item[aria-current="true"]').evaluateAll((items) => items.map((item) => item.dataset.section));
const route = () => page.evaluate(() => [window.__stores.routeStore.route, window.__stores.routeStore.intent]);
const workspaceTop = () => page.evaluate(() => document.querySelector('.workspace').getBoundingClientRect().top);
const sectionTop = (id) => page.evaluate((sid) => document.getElementById(sid).getBoundingClientRect().top, id);

// Scrolls the workspace at once so that the section's top sits at the given
// share of the visible height.
const placeSection = (id, share) =>
  page.evaluate(
    ([sid, at]) => {
      const workspace = document.querySelector('.workspace');
      const offset = document.getElementById(sid).getBoundingClientRect().top - workspace.getBoundingClientRect().top;
      workspace.scrollBy({ top: offset - at * workspace.clientHeight, behavior: 'instant' });
    },
    [id, share],
  );

// Screenshots of a section as the user scrolls through it: the workspace
// scrolls, not the document, so a tall element cannot be captured at once.
async function shootSection(name, id) {
  await placeSection(id, 0);
  for (let part = 1; ; part++) {
    await page.waitForTimeout(100);
    await screenshot(page, `${name}-${part}`);
    const more = await page.evaluate((sid) => {
      const workspace = document.querySelector('.workspace');
      const rest = document.getElementById(sid).getBoundingClientRect().bottom - workspace.getBoundingClientRect().bottom;
      const before = workspace.scrollTop;
      if (rest > 0) workspace.scrollBy({ top: workspace.clientHeight - 80, behavior: 'instant' });
      return workspace.scrollTop !== before;
    }, id);
    if (!more) return;
  }
}

async function waitForMarked(id) {
  await page.waitForFunction((sid) => {
    const items = document.querySelectorAll('.toc-item[aria-current="true"]');
    return items.length === 1 && /** @type {HTMLElement} */ (items[0]).dataset.section === sid;
  }, id);
}

function leaves(node, prefix) {
  return Object.entries(node).flatMap(([name, value]) =>
    typeof value === 'object' ? leaves(value, `${prefix}${name}.`) : [[`${prefix}${name}`, value]],
  );
}

describe('guide: looks, in both themes, both languages and three widths', () => {
  /**
   * Each theme, language and width, every pairing of two of them at least once.
   * @type {['light' | 'dark', string, number][]}
   */
  const views = [
    ['light', 'ko', 920],
    ['dark', 'en', 920],
    ['light', 'en', 860],
    ['dark', 'ko', 860],
    ['light', 'ko', 560],
    ['dark', 'en', 560],
  ];
  for (const [colorScheme, locale, width] of views) {
    test(`${colorScheme}, ${locale}, ${width} px`, async () => {
      await openGuide({ locale, colorScheme, width });
      const name = `guide-${colorScheme}-${locale}-${width}`;
      await screenshot(page, `${name}-top`);
      await page.locator('.toc').screenshot({ path: `${shotPath(name)}-contents.png` });
      for (const id of sectionIds) await shootSection(`${name}-${id}`, id);
      const item = page.locator('.trouble-item').nth(4);
      await item.locator('.trouble-q').click();
      await page.waitForTimeout(250);
      await item.screenshot({ path: `${shotPath(name)}-trouble-open.png` });
      await page.locator('.cta').screenshot({ path: `${shotPath(name)}-closing.png` });

      const layout = await page.evaluate(() => {
        const toc = document.querySelector('.toc');
        const tops = [...toc.querySelectorAll('.toc-item')].map((item) => item.getBoundingClientRect().top);
        const columns = (selector) => getComputedStyle(document.querySelector(selector)).gridTemplateColumns.split(' ').length;
        return {
          tocWidth: toc.getBoundingClientRect().width,
          tocPosition: getComputedStyle(toc).position,
          captionShown: /** @type {HTMLElement} */ (toc.querySelector('.toc-caption')).offsetParent !== null,
          oneRow: new Set(tops).size === 1,
          scrollsSideways: getComputedStyle(toc).overflowX === 'auto' && toc.scrollWidth > toc.clientWidth,
          introColumns: columns('#intro .point-grid'),
          runColumns: columns('#run .point-grid'),
          pageScrollsSideways: document.querySelector('.workspace').scrollWidth > document.querySelector('.workspace').clientWidth,
        };
      });
      const wide = width > 860;
      assert.equal(layout.tocPosition, wide ? 'sticky' : 'static');
      assert.equal(layout.captionShown, wide);
      assert.equal(layout.oneRow, !wide);
      assert.equal(layout.scrollsSideways, !wide);
      if (wide) assert.equal(layout.tocWidth, 176);
      assert.deepEqual([layout.introColumns, layout.runColumns], width > 760 ? [3, 2] : [1, 1]);
      assert.equal(layout.pageScrollsSideways, false);
    });
  }
});

describe('guide: contents', () => {
  test('the first section is marked at the start; a section placed in the band is marked, one below it is not', async () => {
    await openGuide({ height: 800 });
    await waitForMarked('intro');
    await placeSection('trouble', 0.1);
    await waitForMarked('trouble');
    await page.waitForTimeout(200);
    assert.deepEqual(await marked(), ['trouble']);
    // Back up so that the trouble section starts half way down, below the band:
    // the section above it, which now spans the band, is the one marked.
    await placeSection('trouble', 0.5);
    await waitForMarked('security');
    await screenshot(page, 'guide-contents-security-marked');
  });

  test('pressing an entry scrolls smoothly until its section starts 18 px below the top, then marks it', async () => {
    await openGuide();
    const positions = await page.evaluate(async () => {
      const workspace = document.querySelector('.workspace');
      const seen = [workspace.scrollTop];
      /** @type {HTMLElement} */ (document.querySelector('.toc-item[data-section="rollback"]')).click();
      for (let frame = 0, still = 0; frame < 240 && still < 20; frame++) {
        await new Promise(requestAnimationFrame);
        const top = workspace.scrollTop;
        still = top === seen[seen.length - 1] ? still + 1 : 0;
        seen.push(top);
      }
      return seen;
    });
    const distinct = new Set(positions);
    assert.ok(distinct.size > 3, `a smooth scroll passes through several positions, saw ${[...distinct]}`);
    assert.equal(Math.round((await sectionTop('rollback')) - (await workspaceTop())), 18);
    await waitForMarked('rollback');
  });

  test('at 560 px the row of entries works and keeps the marked entry in view', async () => {
    await openGuide({ width: 560 });
    await page.locator('.toc-item[data-section="pipeline"]').evaluate((button) => button.scrollIntoView({ inline: 'center', block: 'nearest' }));
    await page.locator('.toc-item[data-section="pipeline"]').click();
    await waitForMarked('pipeline');
    await page.waitForFunction(() => Math.abs(document.getElementById('pipeline').getBoundingClientRect().top - document.querySelector('.workspace').getBoundingClientRect().top - 18) < 1);
    // The marked entry comes into the row's view once its smooth scroll ends.
    const entryInRow = (id) =>
      page.waitForFunction((sid) => {
        const row = document.querySelector('.toc').getBoundingClientRect();
        const entry = document.querySelector(`.toc-item[data-section="${sid}"]`).getBoundingClientRect();
        return entry.left >= row.left - 1 && entry.right <= row.right + 1;
      }, id);
    await placeSection('trouble', 0.2);
    await waitForMarked('trouble');
    await entryInRow('trouble');
    assert.ok(await page.locator('.toc').evaluate((toc) => toc.scrollLeft > 0));
    await placeSection('intro', 0);
    await waitForMarked('intro');
    await entryInRow('intro');
  });
});

describe('guide: buttons', () => {
  const starts = [
    ['the head', '.page-head .btn-primary'],
    ['the setup section', '#setup .wizard-card .btn-primary'],
    ['the closing card', '.cta .btn-primary'],
  ];
  for (const [where, selector] of starts) {
    test(`the start button of ${where} opens the setup wizard on the deployments route`, async () => {
      await openGuide();
      const button = page.locator(selector);
      assert.equal((await button.innerText()).trim(), 'Start guided setup');
      assert.equal(await button.locator('svg.icon').count(), 1);
      await button.click();
      await page.locator('.page.wizard').waitFor();
      assert.deepEqual(await route(), ['deployments', null], 'the deployments screen took the intent');
    });
  }

  const links = [
    ['#setup .setup-card[data-step="1"] .btn', 'servers', 'Open Servers'],
    ['#setup .setup-card[data-step="2"] .btn', 'compose', 'Open Compose'],
    ['#setup .setup-card[data-step="3"] .btn', 'deployments', 'Open Deployments'],
    ['#rollback .guide-link', 'history', 'History'],
    ['#security .guide-link', 'settings', 'Open Settings'],
  ];
  test('the setup cards and the two links go to their screens without an intent', async () => {
    await openGuide();
    for (const [selector, target, label] of links) {
      await page.locator('.nav-item[data-route="guide"]').click();
      const button = page.locator(selector);
      assert.equal((await button.innerText()).trim(), label);
      await button.click();
      assert.deepEqual(await route(), [target, null]);
    }
  });

  test('trouble items start closed and each opens and closes on its own', async () => {
    await openGuide();
    const questions = page.locator('.trouble-q');
    assert.equal(await questions.count(), 11);
    assert.deepEqual(await questions.evaluateAll((items) => items.map((item) => item.getAttribute('aria-expanded'))), Array(11).fill('false'));
    assert.equal(await page.locator('.trouble-a').count(), 0);
    await questions.nth(0).click();
    await questions.nth(3).click();
    assert.deepEqual(await page.locator('.trouble-a').allInnerTexts(), [en.guide.trouble.envMissing.a, en.guide.trouble.interp.a]);
    const answer = page.locator('.trouble-a').first();
    assert.equal(await answer.evaluate((element) => getComputedStyle(element).whiteSpace), 'pre-line');
    const chevron = (n) => questions.nth(n).locator('svg').evaluate((icon) => getComputedStyle(icon).transform);
    await page.waitForTimeout(300);
    assert.notEqual(await chevron(0), await chevron(1));
    await questions.nth(0).click();
    assert.deepEqual(await page.locator('.trouble-a').allInnerTexts(), [en.guide.trouble.interp.a]);
    assert.equal(await questions.nth(3).getAttribute('aria-expanded'), 'true');
  });
});

describe('guide: texts', () => {
  // Every text of the key tree shows as the whole text of one element; nothing
  // shows a key, and no element that should hold words is empty.
  async function walk(table) {
    const found = await page.evaluate(() => {
      const root = /** @type {HTMLElement} */ (document.querySelector('.page.guide'));
      const all = [...root.querySelectorAll('*')].filter((element) => !element.closest('svg'));
      const texts = all.map((element) => element.textContent.trim());
      const wordy = 'h1, h2, h3, h4, p, li, dt, dd, th, td, code, pre, figcaption, button, span';
      const empty = all
        .filter((element) => !element.closest('[aria-hidden="true"]'))
        .filter((element) => element.matches(wordy) || element.children.length === 0)
        .filter((element) => element.textContent.trim() === '')
        .map((element) => element.outerHTML.slice(0, 80));
      return { texts, empty, whole: root.innerText };
    });
    const shown = new Set(found.texts);
    const expected = [...leaves(table.guide, 'guide.'), ['nav.guide', table.nav.guide], ['nav.history', table.nav.history], ['common.startGuide', table.common.startGuide]];
    const missing = expected.filter(([, text]) => !shown.has(text.trim())).map(([key]) => key);
    assert.deepEqual(missing, []);
    assert.deepEqual(found.empty, []);
    assert.deepEqual(found.whole.match(/\b(guide|common|nav)\.[A-Za-z]\S*/g), null);
    return found;
  }

  const fixed = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('.flow-chip, .kind-sample, .kind-badge, .files-col code, .stage-command, .step-command')].map((element) => element.textContent),
    );

  test('every guide text shows in Korean, then in English after switching, with fixed chips and commands unchanged', async () => {
    await openGuide({ locale: 'ko' });
    await page.locator('.trouble-q').evaluateAll((questions) => questions.forEach((question) => question.click()));
    const korean = await walk(ko);
    const chipsBefore = await fixed();
    await page.evaluate(() => window.__stores.localeStore.setLocale('en'));
    await page.waitForFunction(() => document.querySelector('.page-title').textContent === 'Guide');
    const english = await walk(en);
    assert.deepEqual(await fixed(), chipsBefore);
    assert.equal(chipsBefore.length, 7 + 3 + 6 + 3 + 5);
    assert.deepEqual(chipsBefore.slice(0, 7), ['docker build', 'docker save', 'gzip', 'ssh', 'docker load', 'compose up -d', 'health']);
    for (const found of [korean, english]) {
      for (const text of ['{folder}-{service}:latest', "ports: ['${PORT}:3000']", '${TAG}', '${DATABASE_URL}', '${KEY}', '"${PORT}:3000"']) {
        assert.ok(found.whole.includes(text), `${text} shows unchanged`);
      }
    }
  });
});
