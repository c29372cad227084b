import { describe, it, expect } from 'vitest';
import { guideSections, sectionProps, watchSections } from './guide.js';
import ko from '../i18n/ko.js';

// Stands in for the web view's intersection observer: records what it was
// given and lets the test deliver reports.
class FakeObserver {
  static last;
  constructor(callback, options) {
    this.callback = callback;
    this.options = options;
    this.watched = [];
    this.disconnected = false;
    FakeObserver.last = this;
  }
  observe(element) {
    this.watched.push(element);
  }
  disconnect() {
    this.disconnected = true;
  }
  report(...entries) {
    this.callback(entries.map(([id, isIntersecting]) => ({ target: { id }, isIntersecting })));
  }
}

describe('the guide sections', () => {
  it('have a title in the text table for each, and a description for all but the first', () => {
    const props = guideSections.map((section) => sectionProps(section.id));
    const lookup = (key) => key?.split('.').reduce((node, part) => node?.[part], ko);
    expect(props.filter((p) => typeof lookup(p.titleKey) !== 'string').map((p) => p.id)).toEqual([]);
    expect(props.filter((p) => typeof lookup(p.descKey) !== 'string').map((p) => p.id)).toEqual(['intro']);
  });
});

describe('watchSections', () => {
  // The fake observer reads nothing of an element but its id.
  const elements = /** @type {Element[]} */ (/** @type {unknown} */ (['intro', 'req', 'compose'].map((id) => ({ id }))));

  it('watches every section in the band that leaves out the top 8 and the bottom 70 percent', () => {
    watchSections(elements, () => {}, FakeObserver);
    expect(FakeObserver.last.options).toEqual({ rootMargin: '-8% 0px -70% 0px', threshold: 0 });
    expect(FakeObserver.last.watched).toEqual(elements);
  });

  it('marks the section whose entering report came last and ignores sections leaving', () => {
    const marked = [];
    watchSections(elements, (id) => marked.push(id), FakeObserver);
    const observer = FakeObserver.last;
    observer.report(['intro', true], ['req', true]);
    observer.report(['req', false]);
    observer.report(['compose', true], ['intro', false]);
    observer.report(['intro', false]);
    expect(marked).toEqual(['req', 'compose']);
  });

  it('stops watching when released', () => {
    const release = watchSections(elements, () => {}, FakeObserver);
    expect(FakeObserver.last.disconnected).toBe(false);
    release();
    expect(FakeObserver.last.disconnected).toBe(true);
  });
});
