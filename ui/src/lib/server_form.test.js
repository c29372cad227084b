import { describe, it, expect } from 'vitest';
import { connectionTest, newServerForm, portInRange, portOf, serverFormFrom, serverRecord } from './server_form.js';
import { profileNameFromFile } from './compose_form.js';

describe('portOf', () => {
  it.each([
    [22, 22],
    [2222, 2222],
    ['2222', 2222],
    [null, 22],
    [undefined, 22],
    ['', 22],
    ['  ', 22],
    [0, 22],
    ['0', 22],
    ['abc', 22],
    [Number.NaN, 22],
    [65536, 65536],
    [-1, -1],
    [22.5, 22.5],
  ])('%j gives %j', (field, port) => {
    expect(portOf(field)).toBe(port);
  });
});

describe('portInRange', () => {
  it.each([
    [1, true],
    [65535, true],
    ['2222', true],
    [null, true],
    ['', true],
    [0, true],
    [65536, false],
    [70000, false],
    [-1, false],
    [22.5, false],
    [1e21, false],
    [' 2222 ', true],
    ['36903x', false],
    ['abc', false],
    ['1e3', false],
    ['+22', false],
    ['22.0', false],
    ['２２', false],
  ])('%j: %j', (field, ok) => {
    expect(portInRange(field)).toBe(ok);
  });
});

const filled = (changes) => ({
  ...newServerForm(),
  name: '  web  ',
  host: ' 10.0.0.4\t',
  username: '\u3000deploy ',
  privateKeyPath: '/home/me/.ssh/id_ed25519',
  testPassword: '  pa$$ "word" ; ',
  ...changes,
});

describe('connection test and save payloads', () => {
  it('key method: the key path, no password; texts trimmed', () => {
    const form = filled({ port: '' });
    expect(connectionTest(form)).toEqual({
      host: '10.0.0.4',
      username: 'deploy',
      port: 22,
      privateKeyPath: '/home/me/.ssh/id_ed25519',
      password: null,
      authMethod: 'key',
    });
    expect(serverRecord('srv-1', form)).toEqual({
      id: 'srv-1',
      name: 'web',
      sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: '/home/me/.ssh/id_ed25519', authMethod: 'key' },
    });
  });

  it('password method: the password exactly as typed for a test, no key path, and never in a save', () => {
    const form = filled({ authMethod: 'password', port: 0 });
    expect(connectionTest(form)).toMatchObject({ password: '  pa$$ "word" ; ', privateKeyPath: null, port: 22, authMethod: 'password' });
    const record = serverRecord('', form);
    expect(record.sshConfig).toEqual({ host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: null, authMethod: 'password' });
    expect(JSON.stringify(record)).not.toContain('pa$$');
  });

  it('a key chosen before switching to password and back is kept', () => {
    const form = filled({ authMethod: 'password' });
    expect(serverRecord('', form).sshConfig.privateKeyPath).toBeNull();
    form.authMethod = 'key';
    expect(serverRecord('', form).sshConfig.privateKeyPath).toBe('/home/me/.ssh/id_ed25519');
  });

  it('no key chosen sends null', () => {
    expect(connectionTest(filled({ privateKeyPath: null })).privateKeyPath).toBeNull();
  });
});

describe('serverFormFrom', () => {
  it('takes the stored values, port 22 for 0 or missing, "key" when the method is missing', () => {
    const record = { id: 'a', name: 'n', sshConfig: { host: 'h', username: 'u', port: 0 } };
    expect(serverFormFrom(record, 'typed')).toEqual({
      name: 'n', host: 'h', username: 'u', port: 22, authMethod: 'key', privateKeyPath: null, testPassword: 'typed',
    });
    const stored = { name: 'n', sshConfig: { host: 'h', username: 'u', port: 2200, authMethod: 'password', privateKeyPath: '/k' } };
    expect(serverFormFrom(stored, '')).toMatchObject({ port: 2200, authMethod: 'password', privateKeyPath: '/k' });
  });
});

describe('profileNameFromFile', () => {
  it.each([
    ['/srv/app/docker-compose.yml', 'docker-compose'],
    ['/srv/app/docker-compose.YML', 'docker-compose'],
    ['C:\\app\\stack.Yaml', 'stack'],
    ['/srv/app/compose.prod.yaml', 'compose.prod'],
    ['/srv/app/compose.json', 'compose.json'],
    ['/srv/app/compose', 'compose'],
    ['/srv/app/compose.yml.bak', 'compose.yml.bak'],
    ['/srv/앱/배포 스택.yml', '배포 스택'],
  ])('%j gives %j', (path, name) => {
    expect(profileNameFromFile(path)).toBe(name);
  });
});
