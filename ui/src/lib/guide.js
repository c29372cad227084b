// The guide's sections in page order. Each title is `guide.<id>.title`; every
// section but the first also has `guide.<id>.desc`.
export const guideSections = Object.freeze([
  { id: 'intro', icon: 'compose' },
  { id: 'req', icon: 'check' },
  { id: 'compose', icon: 'box' },
  { id: 'env', icon: 'key' },
  { id: 'setup', icon: 'settings' },
  { id: 'pipeline', icon: 'bolt' },
  { id: 'run', icon: 'play' },
  { id: 'rollback', icon: 'rollback' },
  { id: 'security', icon: 'globe' },
  { id: 'trouble', icon: 'help' },
]);

/**
 * The properties of a section's element: its id (the scroll anchor), icon and text keys.
 * @param {string} id
 * @returns {{ id: string, icon: string, titleKey: string, descKey: string | undefined }}
 */
export function sectionProps(id) {
  const { icon } = guideSections.find((section) => section.id === id);
  return { id, icon, titleKey: `guide.${id}.title`, descKey: id === 'intro' ? undefined : `guide.${id}.desc` };
}

// The band in which a section counts as the one being read: the top 8 percent
// and the bottom 70 percent of the visible area do not count.
export const SECTION_BAND = '-8% 0px -70% 0px';

/**
 * Watches the given section elements and calls `onActive(id)` for each one
 * that enters the band; within one report the last entering section wins.
 * Returns the function that stops watching.
 * @param {Element[]} elements
 * @param {(id: string) => void} onActive
 * @param {new (callback: IntersectionObserverCallback, options: IntersectionObserverInit) =>
 *   Pick<IntersectionObserver, 'observe' | 'disconnect'>} [Observer]
 * @returns {() => void}
 */
export function watchSections(elements, onActive, Observer = globalThis.IntersectionObserver) {
  const observer = new Observer(
    (entries) => {
      const entering = entries.filter((entry) => entry.isIntersecting);
      if (entering.length > 0) onActive(entering[entering.length - 1].target.id);
    },
    { rootMargin: SECTION_BAND, threshold: 0 },
  );
  for (const element of elements) observer.observe(element);
  return () => observer.disconnect();
}
