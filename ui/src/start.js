import { mount } from 'svelte';
import AppRoot from './components/AppRoot.svelte';
import { localeStore } from './lib/locale.svelte.js';
import { applyTheme } from './lib/theme.js';

/**
 * The language is detected when the locale store loads; then the theme, the
 * document language and the root component, in that order.
 * @param {HTMLElement} target
 * @param {{ banner?: import('svelte').Component }} [parts] `banner`: shown above every screen
 */
export function start(target, { banner } = {}) {
  applyTheme();
  localeStore.syncDocumentLang();
  return mount(AppRoot, { target, props: { banner } });
}
