import ko from '../i18n/ko.js';
import en from '../i18n/en.js';
import { fill } from '../i18n/fill.js';

/**
 * A table of texts: plain texts, parameterised ones, and groups of more.
 * @typedef {{ [key: string]: string | ((params?: TextParams) => string) | Texts }} Texts
 */

/** @typedef {Record<string, unknown>} TextParams */

const STORAGE_KEY = 'kestravine.locale';
const FALLBACK = 'ko';

/** @type {Record<string, Texts>} */
export const tables = { ko, en };
export const locales = Object.freeze([
  Object.freeze({ code: 'ko', label: '한국어' }),
  Object.freeze({ code: 'en', label: 'English' }),
]);

/**
 * Walks the dotted key; undefined when a step is missing or not a record.
 * @param {Texts | undefined} table
 * @param {string} key
 */
function find(table, key) {
  /** @type {Texts[string] | undefined} */
  let node = table;
  for (const part of key.split('.')) {
    if (node === null || typeof node !== 'object') return undefined;
    if (!Object.hasOwn(node, part)) return undefined;
    node = node[part];
  }
  return node;
}

/**
 * The lookup over explicit tables, so it can be tried on small ones.
 * @param {Record<string, Texts>} tableSet
 * @param {string} locale
 * @param {string} key
 * @param {TextParams} [params]
 * @returns {string}
 */
export function lookup(tableSet, locale, key, params) {
  let entry = find(tableSet[locale], key);
  if (entry === undefined && locale !== FALLBACK) entry = find(tableSet[FALLBACK], key);
  if (entry === undefined) return key;
  if (typeof entry === 'function') return entry(params ?? {});
  if (typeof entry === 'string' && params) return fill(entry)(params);
  // A key that names a group gives the group itself; the page asks for none.
  return /** @type {string} */ (entry);
}

function readStoredLocale() {
  try {
    return window.localStorage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

export function detectLocale() {
  const stored = readStoredLocale();
  if (locales.some((entry) => entry.code === stored)) return stored;
  try {
    const list = navigator.languages;
    const first = list && list.length > 0 ? list[0] : navigator.language;
    return String(first ?? '').toLowerCase().split('-')[0] === 'ko' ? 'ko' : 'en';
  } catch {
    return 'en';
  }
}

/** @param {number} ms */
function validDate(ms) {
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) throw new RangeError('invalid time');
  return date;
}

const MINUTE = 60_000;

/**
 * @param {string} locale
 * @param {number} ms
 * @param {number} [now]
 */
export function formatTimeAgo(locale, ms, now = Date.now()) {
  try {
    const format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
    const elapsed = now - ms;
    if (!(elapsed >= MINUTE)) {
      if (Number.isNaN(elapsed)) throw new RangeError('invalid time');
      return format.format(0, 'second');
    }
    const minutes = Math.floor(elapsed / MINUTE);
    if (minutes < 60) return format.format(-minutes, 'minute');
    const hours = Math.floor(minutes / 60);
    if (hours < 24) return format.format(-hours, 'hour');
    const days = Math.floor(hours / 24);
    if (days < 7) return format.format(-days, 'day');
    return validDate(ms).toLocaleDateString(locale);
  } catch {
    return String(ms);
  }
}

/**
 * @param {string} locale
 * @param {number} ms
 */
export function formatDateTime(locale, ms) {
  try {
    return validDate(ms).toLocaleString(locale);
  } catch {
    return String(ms);
  }
}

class LocaleStore {
  locale = $state(detectLocale());
  locales = locales;

  /** @type {(key: string, params?: TextParams) => string} */
  t = (key, params) => lookup(tables, this.locale, key, params);

  /** @type {(code: string) => void} */
  setLocale = (code) => {
    this.locale = code;
    try {
      window.localStorage.setItem(STORAGE_KEY, code);
    } catch {
      // A full or blocked storage only loses the choice for the next start.
    }
    this.syncDocumentLang();
  };

  syncDocumentLang = () => {
    try {
      document.documentElement.setAttribute('lang', this.locale);
    } catch {
      // Nothing depends on the attribute but assistive technology.
    }
  };

  /** @type {(ms: number) => string} */
  timeAgo = (ms) => formatTimeAgo(this.locale, ms);
  /** @type {(ms: number) => string} */
  dateTime = (ms) => formatDateTime(this.locale, ms);
}

export const localeStore = new LocaleStore();
export const t = localeStore.t;
