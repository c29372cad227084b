import { describe, it, expect } from 'vitest';
import { render } from '@testing-library/svelte';
import Icon from './Icon.svelte';
import { icons } from '../lib/icons.js';

describe('Icon', () => {
  it('draws every name of the set, deployments and box alike', () => {
    expect(Object.keys(icons)).toHaveLength(27);
    expect(new Set(Object.values(icons).map((paths) => paths.join(' '))).size).toBe(26);
    expect(icons.deployments).toBe(icons.box);
    for (const name of Object.keys(icons)) {
      const { container, unmount } = render(Icon, { name });
      expect(container.querySelector('path').getAttribute('d')).toBe(icons[name].join(' '));
      unmount();
    }
  });

  it('is an 18 px line drawing hidden from assistive technology by default', () => {
    const { container } = render(Icon, { name: 'check' });
    const svg = container.querySelector('svg');
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('stroke-width')]).toEqual(['18', '18', '2']);
    expect([svg.getAttribute('fill'), svg.getAttribute('stroke'), svg.getAttribute('aria-hidden')]).toEqual(['none', 'currentColor', 'true']);
    expect([svg.getAttribute('stroke-linecap'), svg.getAttribute('stroke-linejoin')]).toEqual(['round', 'round']);
  });

  it.each(['nope', 'toString', undefined])('draws an empty square of its size for %s', (name) => {
    const { container } = render(Icon, { name, size: 20, strokeWidth: 1.5 });
    const svg = container.querySelector('svg');
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['20', '20']);
    expect(svg.children).toHaveLength(0);
  });
});
