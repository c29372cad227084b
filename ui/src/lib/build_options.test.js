import { describe, it, expect } from 'vitest';
import {
  splitOptionLines,
  parseBuildArgs,
  formatBuildArgs,
  parseBuildSecrets,
  formatBuildSecrets,
} from './build_options.js';

describe('splitOptionLines', () => {
  it('splits at LF and CRLF, trims, drops blank and comment lines', () => {
    expect(splitOptionLines('  A=1 \r\n\r\n# c\n   # also\nB=2\r\n\t\u3000C=3\u00a0')).toEqual(['A=1', 'B=2', 'C=3']);
  });
  it.each([[undefined], [null], ['']])('%j gives no lines', (text) => {
    expect(splitOptionLines(text)).toEqual([]);
  });
  it('keeps a lone carriage return inside a line', () => {
    expect(splitOptionLines('A=1\rB=2')).toEqual(['A=1\rB=2']);
  });
});

describe('parseBuildArgs', () => {
  it.each([
    ['A=1', [{ key: 'A', value: '1' }]],
    ['# comment', []],
    ['', []],
    ['=x', []],
    ['B', []],
    ['  C = two words  ', [{ key: 'C', value: ' two words' }]],
    ['D=a=b', [{ key: 'D', value: 'a=b' }]],
    ['E=', [{ key: 'E', value: '' }]],
    ['  =x', []],
    ['K="$HOME; rm -rf /"', [{ key: 'K', value: '"$HOME; rm -rf /"' }]],
    ['이름=값 🚀', [{ key: '이름', value: '값 🚀' }]],
  ])('%j', (line, expected) => {
    expect(parseBuildArgs(line)).toEqual(expected);
  });

  it('reads CRLF text like LF text, in order', () => {
    const text = 'NODE_ENV=production\r\n# pinned\r\nVERSION=1.0.0\r\n';
    const expected = [
      { key: 'NODE_ENV', value: 'production' },
      { key: 'VERSION', value: '1.0.0' },
    ];
    expect(parseBuildArgs(text)).toEqual(expected);
    expect(parseBuildArgs(text.replaceAll('\r\n', '\n'))).toEqual(expected);
  });
});

describe('formatBuildArgs', () => {
  it('writes trimmed keys with stored values, skipping blank keys', () => {
    const args = [{ key: ' A ', value: ' 1' }, { key: '  ', value: 'x' }, { key: 'B' }, { value: 'y' }, { key: 'C', value: 'a=b' }];
    expect(formatBuildArgs(args)).toBe('A= 1\nB=\nC=a=b');
  });
  it.each([[null], [undefined], ['A=1'], [{ key: 'A' }]])('%j is not a list', (value) => {
    expect(formatBuildArgs(value)).toBe('');
  });
  it('parses back what it wrote', () => {
    const args = [{ key: 'A', value: '1' }, { key: 'B', value: '' }, { key: 'C', value: 'x=y' }];
    expect(parseBuildArgs(formatBuildArgs(args))).toEqual(args);
  });
});

describe('parseBuildSecrets', () => {
  it.each([
    ['id=npmrc,src=./.npmrc', [{ id: 'npmrc', src: './.npmrc' }]],
    ['id=cfg,env=APP_CONFIG', [{ id: 'cfg', env: 'APP_CONFIG' }]],
    ['id=both,src=a,env=B', [{ id: 'both', src: 'a' }]],
    ['src=a,id=x', [{ id: 'x', src: 'a' }]],
    ['id=x,src=', []],
    ['cache:./cache', [{ id: 'cache', src: './cache' }]],
    ['a:b:c', [{ id: 'a', src: 'b' }]],
    ['id=lonely', []],
    ['id = a, src = b', []],
    ['id = a,src=b', [{ id: 'a', src: 'b' }]],
    ['id=a,src=one,src=two', [{ id: 'a', src: 'two' }]],
    ['id=,src=a', []],
    ['src=a,env=B', []],
    ['id=a,mode=0400,src= b ', [{ id: 'a', src: 'b' }]],
    ['id=a,,=junk,src=b', [{ id: 'a', src: 'b' }]],
    ['id=a,src=c:d', [{ id: 'a', src: 'c:d' }]],
    ['x,y:z', [{ id: 'x,y', src: 'z' }]],
    [':b', []],
    ['a:', []],
    ['ID=a,SRC=b', []],
  ])('%j', (line, expected) => {
    expect(parseBuildSecrets(line)).toEqual(expected);
  });

  it('reads CRLF text like LF text, skipping comments', () => {
    const text = '# secrets\r\nid=npmrc,src=./.npmrc\r\n\r\ncache:./cache\r\n';
    const expected = [{ id: 'npmrc', src: './.npmrc' }, { id: 'cache', src: './cache' }];
    expect(parseBuildSecrets(text)).toEqual(expected);
    expect(parseBuildSecrets(text.replaceAll('\r\n', '\n'))).toEqual(expected);
  });
});

describe('formatBuildSecrets', () => {
  it('writes the field form, src before env, skipping what cannot be written', () => {
    const secrets = [
      { id: ' npmrc ', src: ' ./.npmrc ' },
      { id: 'cfg', env: 'APP_CONFIG' },
      { id: 'both', src: 'a', env: 'B' },
      { id: 'none', src: ' ', env: '' },
      { id: '  ', src: 'x' },
      { src: 'y' },
    ];
    expect(formatBuildSecrets(secrets)).toBe('id=npmrc,src=./.npmrc\nid=cfg,env=APP_CONFIG\nid=both,src=a');
  });
  it.each([[null], [undefined], ['id=a,src=b'], [{ id: 'a', src: 'b' }]])('%j is not a list', (value) => {
    expect(formatBuildSecrets(value)).toBe('');
  });
  it('parses back every entry it kept, trimmed, src winning over env', () => {
    const secrets = [{ id: ' a ', src: ' ./s ' }, { id: 'b', env: 'E ' }, { id: 'c', src: 'p', env: 'Q' }];
    expect(parseBuildSecrets(formatBuildSecrets(secrets))).toEqual([
      { id: 'a', src: './s' },
      { id: 'b', env: 'E' },
      { id: 'c', src: 'p' },
    ]);
  });
});
