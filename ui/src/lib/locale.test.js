import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { lookup, detectLocale, formatTimeAgo, formatDateTime, localeStore } from './locale.svelte.js';

const tables = {
  ko: {
    deploy: { rollbackFail: '❌ 롤백 실패', onlyKo: '한국어만' },
    plain: { pair: '{x} 그리고 {y}' },
    fn: { echo: (p) => `keys:${Object.keys(p).length}` },
  },
  en: {
    deploy: { rollbackFail: '❌ Rollback failed' },
    plain: { pair: '{x} and {y}' },
    fn: { echo: (p) => `keys:${Object.keys(p).length}` },
  },
};

describe('t', () => {
  it.each([
    ['en', 'deploy.rollbackFail', undefined, '❌ Rollback failed'],
    ['en', 'deploy.onlyKo', undefined, '한국어만'],
    ['en', 'deploy.nowhere', undefined, 'deploy.nowhere'],
    ['en', 'deploy.rollbackFail.deeper', undefined, 'deploy.rollbackFail.deeper'],
    ['ko', 'deploy.rollbackFail', undefined, '❌ 롤백 실패'],
    ['en', 'plain.pair', { x: 1 }, '1 and {y}'],
    ['en', 'plain.pair', undefined, '{x} and {y}'],
    ['en', 'plain.pair', { x: '$&', y: '{x}' }, '$& and {x}'],
    ['en', 'fn.echo', undefined, 'keys:0'],
    ['en', 'fn.echo', { a: 1 }, 'keys:1'],
    ['en', 'toString', undefined, 'toString'],
    ['fr', 'deploy.rollbackFail', undefined, '❌ 롤백 실패'],
  ])('%s %s %j gives %s', (locale, key, params, expected) => {
    expect(lookup(tables, locale, key, params)).toBe(expected);
  });
});

describe('detectLocale', () => {
  let languages;
  let language;
  beforeEach(() => {
    languages = vi.spyOn(navigator, 'languages', 'get');
    language = vi.spyOn(navigator, 'language', 'get');
    localStorage.clear();
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [null, ['ko-KR', 'en'], 'ko', 'ko'],
    [null, ['en-US'], 'en-US', 'en'],
    [null, ['ja'], 'ja', 'en'],
    [null, [], 'ko', 'ko'],
    [null, [], undefined, 'en'],
    ['fr', ['ko'], 'ko', 'ko'],
    ['en', ['ko-KR'], 'ko', 'en'],
    ['ko', ['en-US'], 'en', 'ko'],
  ])('stored %s, languages %j, language %s gives %s', (stored, list, single, expected) => {
    if (stored) localStorage.setItem('kestravine.locale', stored);
    languages.mockReturnValue(list);
    language.mockReturnValue(single);
    expect(detectLocale()).toBe(expected);
  });

  it('falls back to the preferred languages when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    languages.mockReturnValue(['ko']);
    expect(detectLocale()).toBe('ko');
  });
});

describe('timeAgo', () => {
  const now = Date.UTC(2026, 11, 16, 12, 0, 0);
  const minute = 60_000;
  const day = 24 * 60 * minute;
  it.each([
    ['en', 59_999, 'now'],
    ['en', -5_000, 'now'],
    ['en', 60_000, '1 minute ago'],
    ['en', 59 * minute, '59 minutes ago'],
    ['en', 60 * minute, '1 hour ago'],
    ['en', day, 'yesterday'],
    ['en', 6 * day + 23 * 60 * minute, '6 days ago'],
    ['en', 7 * day, new Date(now - 7 * day).toLocaleDateString('en')],
    ['ko', 59_999, '지금'],
    ['ko', 60_000, '1분 전'],
  ])('%s, %d ms ago', (locale, elapsed, expected) => {
    expect(formatTimeAgo(locale, now - elapsed, now)).toBe(expected);
  });

  it('shows the number when the instant cannot be formatted', () => {
    const notANumber = /** @type {number} */ (/** @type {unknown} */ ('soon'));
    expect(formatTimeAgo('en', notANumber, now)).toBe('soon');
    expect(formatDateTime('en', Number.NaN)).toBe('NaN');
    expect(formatDateTime('en', 0)).toBe(new Date(0).toLocaleString('en'));
  });
});

describe('setLocale', () => {
  afterEach(() => vi.restoreAllMocks());

  it('stores the code and sets the document language', () => {
    localeStore.setLocale('ko');
    expect(localStorage.getItem('kestravine.locale')).toBe('ko');
    expect(document.documentElement.getAttribute('lang')).toBe('ko');
    localeStore.setLocale('en');
    expect(localStorage.getItem('kestravine.locale')).toBe('en');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
  });

  it('still switches when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    localeStore.setLocale('ko');
    expect(localeStore.locale).toBe('ko');
    expect(document.documentElement.getAttribute('lang')).toBe('ko');
  });
});
