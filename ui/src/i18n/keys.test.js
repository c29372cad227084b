import { describe, expect, it } from 'vitest';
import ko from './ko.js';
import en from './en.js';

const tables = { ko, en };
const SLOT = /\{(\w+)\}/g;

const isRecord = (v) => v !== null && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype;

// Every leaf of a table with its dotted key, in table order. Only plain records are
// inner nodes; anything else (an array included) is a leaf and must pass the leaf checks.
function leaves(node, prefix = '') {
  return Object.entries(node).flatMap(([name, value]) =>
    isRecord(value) ? leaves(value, `${prefix}${name}.`) : [[`${prefix}${name}`, value]],
  );
}

const shown = (leaf) => (typeof leaf === 'function' ? leaf({}) : leaf);
const slots = (leaf) => [...new Set([...shown(leaf).matchAll(SLOT)].map((m) => m[1]))].sort();

describe('the two text tables', () => {
  const koLeaves = new Map(leaves(ko));
  const enLeaves = new Map(leaves(en));

  it('have the same key tree, in the same order', () => {
    const onlyIn = (a, b) => [...a.keys()].filter((key) => !b.has(key));
    expect({ onlyKo: onlyIn(koLeaves, enLeaves), onlyEn: onlyIn(enLeaves, koLeaves) }).toEqual({ onlyKo: [], onlyEn: [] });
    expect([...enLeaves.keys()]).toEqual([...koLeaves.keys()]);
  });

  it.each(Object.keys(tables))('%s: every leaf is a non-empty text or a function giving one', (code) => {
    const bad = leaves(tables[code])
      .filter(([, leaf]) => {
        const text = typeof leaf === 'function' ? leaf({}) : leaf;
        return typeof text !== 'string' || text.trim() === '';
      })
      .map(([key]) => key);
    expect(bad).toEqual([]);
  });

  it('pair each key with the same kind of entry and the same placeholders', () => {
    const mismatched = [...koLeaves]
      .filter(([key]) => enLeaves.has(key))
      .filter(([key, koLeaf]) => {
        const enLeaf = enLeaves.get(key);
        return typeof koLeaf !== typeof enLeaf || slots(koLeaf).join() !== slots(enLeaf).join();
      })
      .map(([key, koLeaf]) => `${key}: ${JSON.stringify(shown(koLeaf))} / ${JSON.stringify(shown(enLeaves.get(key)))}`);
    expect(mismatched).toEqual([]);
  });

  it.each(Object.keys(tables))('%s: a parameterised text keeps its slots when called without values and fills them all when given', (code) => {
    const faults = leaves(tables[code])
      .filter(([, leaf]) => typeof leaf === 'function')
      .flatMap(([key, fn]) => {
        const names = slots(fn);
        if (names.length === 0 || fn() !== fn({})) return [`${key}: no slots when called without values`];
        const filled = fn(Object.fromEntries(names.map((n) => [n, `<${n}>`])));
        return names.some((n) => filled.includes(`{${n}}`) || !filled.includes(`<${n}>`))
          ? [`${key}: ${filled}`]
          : [];
      });
    expect(faults).toEqual([]);
  });

  it('name a text for every deploy step', () => {
    const stepNames = ['start', 'build', 'transfer-images', 'transfer-config', 'run-compose', 'health', 'done'];
    expect(Object.keys(ko.deploy.steps).sort()).toEqual([...stepNames].sort());
  });
});

describe('parameterised texts', () => {
  it.each([
    [1, '1 image'],
    ['1', '1 image'],
    [0, '0 images'],
    [2, '2 images'],
  ])('English image count of %j reads %j', (n, text) => {
    expect(en.common.imageCount({ n })).toBe(text);
  });

  it('Korean image count has one form', () => {
    expect([1, 0, 12].map((n) => ko.common.imageCount({ n }))).toEqual(['이미지 1개', '이미지 0개', '이미지 12개']);
  });

  const confirmations = ['servers.deleteConfirm', 'compose.deleteConfirm', 'deployments.deleteConfirm'];
  const oddNames = ['say "hi"', "$& and $' and $1", '{name}', 'a {n} b'];

  it.each(Object.keys(tables))('%s: delete confirmations show any record name unchanged between the quotes', (code) => {
    for (const key of confirmations) {
      const fn = key.split('.').reduce((node, part) => node[part], tables[code]);
      const [before, after] = fn({}).split('{name}');
      for (const name of oddNames) {
        expect(fn({ name })).toBe(`${before}${name}${after}`);
        expect(fn({ name })).toContain(`"${name}"`);
      }
    }
  });

  it('leave a slot alone when its value is missing and insert other values as text', () => {
    expect(en.dashboard.sub({ servers: 0 })).toBe('0 servers · {deployments} deployments');
    expect(ko.update.downloading({ percent: 33 })).toBe('다운로드 중… 33%');
    expect(en.settings.exportFail({ error: null })).toBe('Export failed: null');
  });
});
