import { describe, it, expect } from 'vitest';
import { baseName, dirName } from './path.js';

describe('baseName', () => {
  it.each([
    ['/srv/app/docker-compose.yml', 'docker-compose.yml'],
    ['C:\\Users\\me\\.ssh\\id_ed25519', 'id_ed25519'],
    ['C:\\mixed/dir\\file.env', 'file.env'],
    ['compose.yml', 'compose.yml'],
    ['/srv/app/', ''],
    ['dir\\', ''],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('%j gives %j', (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });
});

describe('dirName', () => {
  it.each([
    ['/srv/app/docker-compose.yml', '/srv/app'],
    ['C:\\srv\\app\\compose.yml', 'C:\\srv\\app'],
    ['docker-compose.yml', 'docker-compose.yml'],
    ['/compose.yml', ''],
  ])('%j gives %j', (path, expected) => {
    expect(dirName(path)).toBe(expected);
  });
});
