import { describe, it, expect } from 'vitest';
import { isBlank, trim } from './text.js';

describe('trim', () => {
  it.each([
    ['  a b  ', 'a b'],
    ['\u3000\u00a0a\u2003\n', 'a'],
    ['\u0085a\u0085', 'a'],
    ['\ufeffa', '\ufeffa'],
    [null, ''],
    [undefined, ''],
    [22, '22'],
  ])('%j gives %j', (text, trimmed) => {
    expect(trim(text)).toBe(trimmed);
  });
  it('blank means nothing but white space', () => {
    expect([isBlank(' \t\u3000'), isBlank(''), isBlank(null), isBlank(' x ')]).toEqual([true, true, true, false]);
  });
});
