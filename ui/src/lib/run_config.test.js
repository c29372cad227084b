import { describe, it, expect } from 'vitest';
import { authMethodOf, authReady, sshRuntime, deployConfig } from './run_config.js';

const server = (ssh) => ({ id: 's', name: 'web', sshConfig: { host: '10.0.0.4', username: 'deploy', ...ssh } });

describe('sshRuntime', () => {
  it.each([
    ['key server with a key path', { port: 2222, privateKeyPath: '/k/id', authMethod: 'key' }, 'typed',
      { port: 2222, privateKeyPath: '/k/id', password: null, authMethod: 'key' }],
    ['key server without a key path, port 0', { port: 0, authMethod: 'key' }, '',
      { port: 22, privateKeyPath: null, password: null, authMethod: 'key' }],
    ['record without port or method', {}, 'x',
      { port: 22, privateKeyPath: null, password: null, authMethod: 'key' }],
    ['password server keeps the spaces and drops the key path', { port: 22, privateKeyPath: '/k/id', authMethod: 'password' }, '  pw \t',
      { port: 22, privateKeyPath: null, password: '  pw \t', authMethod: 'password' }],
  ])('%s', (_, ssh, password, expected) => {
    expect(sshRuntime(server(ssh), password)).toEqual({ host: '10.0.0.4', username: 'deploy', ...expected });
  });
});

describe('authentication', () => {
  it('is key without a server or a method; only a password server waits for a non-blank password', () => {
    expect(authMethodOf(null)).toBe('key');
    expect(authMethodOf(server({ authMethod: '' }))).toBe('key');
    expect(authMethodOf(server({ authMethod: 'password' }))).toBe('password');
    expect([authReady('key', ''), authReady('password', ''), authReady('password', ' \u3000\n'), authReady('password', ' a ')]).toEqual([
      true,
      false,
      false,
      true,
    ]);
  });
});

describe('deployConfig', () => {
  const images = [{ service: 'web', image: 'shop/web:1', hasDockerfile: true, buildContext: '.', dockerfile: 'Dockerfile' }];
  const base = {
    deployment: { id: 'd1', name: 'shop', remotePath: '/opt/shop/', composeProfileId: 'c1', serverConfigId: 's' },
    profile: { id: 'c1', name: 'stack', composePath: '/p/docker-compose.yml' },
    server: server({ port: 0, authMethod: 'password', privateKeyPath: '/k' }),
    composeInfo: { path: '/p/docker-compose.yml ', content: '', images },
    selectedImages: images,
    compress: false,
    password: ' secret ',
  };

  it('takes the analysed path, the stored remote path and the nulls of missing options', () => {
    expect(deployConfig(base)).toEqual({
      deploymentId: 'd1',
      composePath: '/p/docker-compose.yml ',
      envFilePath: null,
      selectedImages: images,
      remotePath: '/opt/shop/',
      buildOptions: null,
      compress: false,
      sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: null, password: ' secret ', authMethod: 'password' },
    });
  });

  it('passes the env file and build options as stored', () => {
    const buildOptions = { buildArgs: [{ key: 'K', value: 'V' }], buildSecrets: [], platform: 'linux/amd64' };
    const config = deployConfig({
      ...base,
      profile: { ...base.profile, envFilePath: '/p/.env.prod' },
      deployment: { ...base.deployment, buildOptions },
    });
    expect([config.envFilePath, config.buildOptions]).toEqual(['/p/.env.prod', buildOptions]);
  });
});
