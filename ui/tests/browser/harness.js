// Serves dist/ over loopback and drives Debian's Chromium through
// playwright-core. Pages get a stand-in window.__kestravine before any page
// script runs, answering from recorded command results.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile, mkdir } from 'node:fs/promises';
import { join, extname, normalize, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const distDir = join(here, '..', '..', 'dist');
export const fixtureDir = join(here, '..', '..', 'test-results', 'fixture');
export const shotDir = join(here, '..', '..', 'test-results', 'screenshots');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export async function serveDist(root = distDir) {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await /** @type {Promise<void>} */ (new Promise((resolve) => server.listen(0, '127.0.0.1', resolve)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

// playwright-core gives every launch a fresh --user-data-dir of its own and
// refuses one passed in the arguments.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

// The stand-in bridge, installed into the page before its scripts. `results`
// maps a command name to {ok: value} or {err: text}, or to {byArg: KEY, ok:
// {ARG_VALUE: value}} for answers that depend on one argument (a missing
// value rejects). Unknown commands reject like the shell does; a {hang: true}
// answer never settles; a {defer: true} answer settles when the test calls
// window.__settle(command, {ok} or {err}); window.__channel(id, message) sends to
// the channel a call named by id (onEvent). Calls and listeners are recorded on
// window.__bridgeLog so tests can inspect and fire events.
export function standInBridge(results) {
  return `(() => {
    const results = ${JSON.stringify(results)};
    const log = { calls: [], listeners: {}, deferred: {}, channels: {} };
    let nextChannel = 1;
    window.__bridgeLog = log;
    window.__kestravine = {
      invoke(command, args) {
        log.calls.push({ command, args });
        const answer = results[command];
        if (!answer) return Promise.reject('Command ' + command + ' not found');
        if (answer.hang) return new Promise(() => {});
        if (answer.defer) return new Promise((resolve, reject) => (log.deferred[command] = { resolve, reject }));
        if ('err' in answer) return Promise.reject(answer.err);
        let value = answer.ok;
        if (answer.byArg) {
          const key = args[answer.byArg];
          if (!(key in value)) return Promise.reject('no recorded result for ' + key);
          value = value[key];
        }
        return Promise.resolve(JSON.parse(JSON.stringify(value)));
      },
      channel(handler) {
        const id = nextChannel++;
        log.channels[id] = handler;
        return { id, close: () => delete log.channels[id] };
      },
      listen(event, handler) {
        (log.listeners[event] ??= []).push(handler);
        return Promise.resolve(() => {
          log.listeners[event] = log.listeners[event].filter((h) => h !== handler);
        });
      },
    };
    window.__settle = (command, outcome) => {
      const waiting = log.deferred[command];
      delete log.deferred[command];
      'err' in outcome ? waiting.reject(outcome.err) : waiting.resolve(outcome.ok);
    };
    // Sends a message to the channel a call named in its onEvent argument.
    window.__channel = (id, message) => log.channels[id]?.(message);
    window.__emit = (event, payload) => {
      for (const handler of log.listeners[event] ?? []) handler({ event, payload });
    };
  })();`;
}

/**
 * @typedef {object} PageOptions
 * @property {object} [results] the recorded answers, as standInBridge takes them
 * @property {string} [bridge] the source of another stand-in to install in place of the recorded one
 * @property {number} [width]
 * @property {number} [height]
 * @property {'light' | 'dark'} [colorScheme]
 * @property {string} [locale]
 * @property {Record<string, string>} [storage] local storage entries the page starts with
 */

/**
 * @param {import('playwright-core').Browser} browser
 * @param {string} url
 * @param {PageOptions} [options]
 */
export async function openPage(browser, url, { results = {}, bridge, width = 920, height = 840, colorScheme = 'light', locale, storage } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, locale });
  if (storage) {
    await context.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  await context.addInitScript(bridge ?? standInBridge(results));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url);
  return { page, context, errors };
}

let root;
let started;

// One page server (of `folder`) and one browser for the test file that calls
// this, started by its first page. Started there rather than in a `before`
// hook: the runner does not wait for one file-level hook before the next.
export function useBrowser(folder = fixtureDir) {
  root = folder;
  after(async () => {
    if (!started) return;
    const { server, chrome } = await started;
    await chrome.close();
    await server.close();
  });
}

/**
 * A page kept for the whole file; it closes with the browser.
 * @param {PageOptions} [options]
 */
export async function openShared(options) {
  started ??= Promise.all([serveDist(root), launchBrowser()]).then(([server, chrome]) => ({ server, chrome }));
  const { server, chrome } = await started;
  return openPage(chrome.browser, server.url, options);
}

/**
 * A page (openPage's options) that closes after test `t`, which fails on any
 * error the page reported.
 * @param {import('node:test').TestContext} t
 * @param {PageOptions} [options]
 */
export async function openFor(t, options) {
  const opened = await openShared(options);
  t.after(async () => {
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  });
  return opened.page;
}

export async function screenshot(page, name) {
  await mkdir(shotDir, { recursive: true });
  await page.screenshot({ path: join(shotDir, `${name}.png`) });
}

// Faults of a narrow layout, row by row: parts of a row that overlap, a text cut by its own box or
// by a clipping box around it, a row wider than its place, a workspace that scrolls sideways.
export const layoutFaults = (page, rows, parts, whole) =>
  page.evaluate(
    ([rows, parts, whole]) => {
      const faults = [];
      const area = (a, b) =>
        Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
      const inside = (a, b) => a.left >= b.left - 1 && a.right <= b.right + 1;
      document.querySelectorAll(rows).forEach((row, index) => {
        const found = parts.map((css) => [css, row.querySelector(css)]).filter(([, element]) => element);
        for (let i = 0; i < found.length; i++)
          for (let j = i + 1; j < found.length; j++)
            if (area(found[i][1].getBoundingClientRect(), found[j][1].getBoundingClientRect()) > 1)
              faults.push(`row ${index}: ${found[i][0]} overlaps ${found[j][0]}`);
        for (const css of whole) {
          const element = row.querySelector(css);
          const box = element.getBoundingClientRect();
          if (box.width < 1) faults.push(`row ${index}: ${css} is not shown`);
          if (element.clientWidth > 0 && element.scrollWidth > element.clientWidth + 1) faults.push(`row ${index}: ${css} is cut`);
          for (let up = element.parentElement; up && up !== row.parentElement; up = up.parentElement)
            if (getComputedStyle(up).overflowX !== 'visible' && !inside(box, up.getBoundingClientRect()))
              faults.push(`row ${index}: ${css} is cut by its ${up.className}`);
        }
        if (row.scrollWidth > row.clientWidth + 1) faults.push(`row ${index}: wider than its place`);
      });
      const workspace = document.querySelector('.workspace');
      if (workspace.scrollWidth > workspace.clientWidth + 1) {
        const edge = workspace.getBoundingClientRect().right + 1;
        const wide = [...workspace.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > edge);
        faults.push(`the workspace scrolls sideways: ${wide.slice(0, 4).map((e) => `${e.tagName}.${e.className}`).join(', ')}`);
      }
      return faults;
    },
    [rows, parts, whole],
  );
