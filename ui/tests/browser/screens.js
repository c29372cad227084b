// Helpers of the record screens' browser tests: pages on the record-keeping
// stand-in, navigation, the bridge's log and screenshots in their variants.
import assert from 'node:assert/strict';
import { openFor, screenshot } from './harness.js';
import { recordStoreBridge } from './record_store.js';

export { useBrowser } from './harness.js';

/**
 * Each look is taken in two variants that between them cover both themes,
 * both languages and both widths; editors and the wizard in all four.
 * @type {{ colorScheme: 'light' | 'dark', locale: string, width: number }[]}
 */
export const PAIR = [
  { colorScheme: 'light', locale: 'ko', width: 920 },
  { colorScheme: 'dark', locale: 'en', width: 560 },
];
export const FOUR = [...PAIR, { colorScheme: 'dark', locale: 'ko', width: 560 }, { colorScheme: 'light', locale: 'en', width: 920 }];

/**
 * @param {import('node:test').TestContext} t
 * @param {{ records?: Parameters<typeof recordStoreBridge>[0], locale?: string, colorScheme?: 'light' | 'dark',
 *   width?: number, height?: number }} [options]
 */
export async function open(t, { records, locale = 'en', colorScheme = 'light', width = 920, height = 840 } = {}) {
  const page = await openFor(t, {
    bridge: recordStoreBridge(records),
    storage: { 'kestravine.locale': locale },
    colorScheme,
    width,
    height,
  });
  await page.locator('.sidebar').waitFor();
  return page;
}

export const nav = (page, route) => page.locator(`.sidebar [data-route="${route}"]`).click();
export const texts = (page, selector) => page.locator(selector).allInnerTexts();
export const calls = (page, command) =>
  page.evaluate((name) => window.__bridgeLog.calls.filter((call) => call.command === name).map((call) => call.args), command);
export const stored = (page, list) => page.evaluate((name) => window.__store[name], list);
export const queueDialogs = (page, ...answers) => page.evaluate((values) => window.__dialogs.push(...values), answers);
export const route = (page) => page.evaluate(() => [window.__stores.routeStore.route, window.__stores.routeStore.intent, window.__stores.routeStore.deployId]);

// Screenshots of one look in each variant, the page reopened per variant.
export async function shots(t, name, variants, records, reach) {
  for (const variant of variants) {
    const page = await open(t, { records, ...variant });
    await reach(page);
    await page.waitForTimeout(150);
    await screenshot(page, `${name}-${variant.colorScheme}-${variant.locale}-${variant.width}`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.equal(overflow, 0, `${name} ${JSON.stringify(variant)}: no sideways scrolling`);
  }
}

// Waits until the field shows the value (a bound field has it as its property, not its attribute).
export const hasValue = (page, selector, value) =>
  page.waitForFunction(([css, wanted]) => document.querySelector(css)?.value === wanted, [selector, value]);
