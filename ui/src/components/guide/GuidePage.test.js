import { describe, it, expect, afterEach } from 'vitest';
import { render } from '@testing-library/svelte';
import GuidePage from './GuidePage.svelte';

const observers = [];
class RecordingObserver {
  constructor() {
    this.watched = [];
    this.disconnected = false;
    observers.push(this);
  }
  observe(element) {
    this.watched.push(element.id);
  }
  disconnect() {
    this.disconnected = true;
  }
}

afterEach(() => {
  delete globalThis.IntersectionObserver;
  observers.length = 0;
});

describe('GuidePage', () => {
  // Rendering the whole page in jsdom is slow on a busy machine.
  it('watches the ten sections in page order while open and releases the observer when closed', { timeout: 60_000 }, () => {
    globalThis.IntersectionObserver = /** @type {typeof IntersectionObserver} */ (/** @type {unknown} */ (RecordingObserver));
    const { unmount } = render(GuidePage);
    expect(observers).toHaveLength(1);
    expect(observers[0].watched).toEqual(['intro', 'req', 'compose', 'env', 'setup', 'pipeline', 'run', 'rollback', 'security', 'trouble']);
    expect(observers[0].disconnected).toBe(false);
    unmount();
    expect(observers[0].disconnected).toBe(true);
  });
});
