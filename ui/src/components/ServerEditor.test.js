import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, fireEvent, cleanup } from '@testing-library/svelte';
import ServerEditor from './ServerEditor.svelte';
import ServersPage from './ServersPage.svelte';
import { recordBridge, deferred, settle, lists } from './component.test_support.js';
import { dataStore } from '../lib/data.svelte.js';
import { localeStore } from '../lib/locale.svelte.js';

afterEach(() => {
  localeStore.setLocale('en');
  cleanup();
  delete window.__kestravine;
});

const field = (container, name) => container.querySelector(`[name="${name}"]`);
const button = (container, selector) => container.querySelector(selector);

async function type(container, name, value) {
  await fireEvent.input(field(container, name), { target: { value } });
}

describe('ServerEditor', () => {
  it('tests and saves what the fields hold; the password only reaches a test, only with its method', async () => {
    const bridge = recordBridge({
      ...lists([{ id: 'srv-9', name: 'web', host: '10.0.0.4', username: 'deploy' }]),
      test_connection: { ok: true, message: '연결 성공 · Docker version 20.10.24' },
      server_save: 'srv-9',
      'plugin:dialog|open': '/home/me/.ssh/id_ed25519',
    });
    const onSaved = vi.fn();
    const { container } = render(ServerEditor, { onSaved });
    const testButton = button(container, '.test-button');
    const saveButton = button(container, '.save-button');
    expect([testButton.disabled, saveButton.disabled]).toEqual([true, true]);

    await type(container, 'host', '  10.0.0.4 ');
    await type(container, 'username', '   ');
    expect(testButton.disabled).toBe(true);
    await type(container, 'username', ' deploy');
    expect([testButton.disabled, saveButton.disabled]).toEqual([false, true]);

    await fireEvent.click(container.querySelector('.file-field button'));
    await settle();
    expect(container.querySelector('.file-name.ok').textContent).toBe('id_ed25519');
    expect(bridge.called('plugin:dialog|open')[0].filters[0]).toEqual({ name: 'SSH Keys', extensions: ['pem', 'key', 'pub', '*'] });

    await fireEvent.click(container.querySelector('input[value="password"]'));
    await type(container, 'testPassword', ' p@ss "$(x)"; ');
    await type(container, 'port', '');
    await fireEvent.click(testButton);
    await settle();
    expect(bridge.called('test_connection')).toEqual([
      { sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: null, password: ' p@ss "$(x)"; ', authMethod: 'password' } },
    ]);
    expect(container.querySelector('.test-result.ok').textContent.trim()).toBe('연결 성공 · Docker version 20.10.24');

    await fireEvent.click(container.querySelector('input[value="key"]'));
    await type(container, 'name', ' web ');
    await type(container, 'port', '2222');
    await fireEvent.click(saveButton);
    await settle();
    await settle();
    expect(bridge.called('server_save')).toEqual([
      { server: { id: '', name: 'web', sshConfig: { host: '10.0.0.4', username: 'deploy', port: 2222, privateKeyPath: '/home/me/.ssh/id_ed25519', authMethod: 'key' } } },
    ]);
    expect(onSaved).toHaveBeenCalledWith('srv-9');
    expect(dataStore.servers.map((server) => server.id)).toEqual(['srv-9']);
    const order = bridge.calls.map(([command]) => command);
    expect(order.indexOf('servers_list')).toBeGreaterThan(order.indexOf('server_save'));
  });

  it('a rejected test shows its text as a failure; a rejected save keeps the input and does not call onSaved', async () => {
    recordBridge({
      ...lists(),
      test_connection: () => {
        throw 'SSH 인증 실패: 키 또는 비밀번호를 확인하세요';
      },
      server_save: () => {
        throw 'servers.json 쓰기 실패: No space left on device';
      },
    });
    const onSaved = vi.fn();
    const { container } = render(ServerEditor, { onSaved, onCancel: () => {} });
    await type(container, 'name', 'web');
    await type(container, 'host', 'example.org');
    await type(container, 'username', 'root');
    await type(container, 'port', '2200');
    await fireEvent.click(button(container, '.test-button'));
    await settle();
    expect(container.querySelector('.test-result.bad').textContent.trim()).toBe('SSH 인증 실패: 키 또는 비밀번호를 확인하세요');
    await fireEvent.click(button(container, '.save-button'));
    await settle();
    expect(container.querySelector('.save-error').textContent).toBe('servers.json 쓰기 실패: No space left on device');
    expect(field(container, 'port').value).toBe('2200');
    expect(field(container, 'name').value).toBe('web');
    expect(onSaved).not.toHaveBeenCalled();
    expect(button(container, '.save-button').disabled).toBe(false);
  });

  it.each([
    ['en', 'The port must be a whole number from 1 to 65535.'],
    ['ko', '포트는 1부터 65535 사이의 정수여야 합니다.'],
  ])('%s: a port outside 1–65535 is refused at the field, and neither tested nor saved', async (code, message) => {
    localeStore.setLocale(code);
    const bridge = recordBridge({ ...lists(), server_save: 'srv-1', test_connection: { ok: true, message: 'ok' } });
    const { container } = render(ServerEditor);
    await type(container, 'name', 'web');
    await type(container, 'host', 'example.org');
    await type(container, 'username', 'root');
    const alert = () => container.querySelector('.field-error');
    for (const port of ['70000', '65536', '-1', '22.5']) {
      await type(container, 'port', port);
      expect([alert()?.textContent, field(container, 'port').getAttribute('aria-invalid')]).toEqual([message, 'true']);
      expect([button(container, '.test-button').disabled, button(container, '.save-button').disabled]).toEqual([true, true]);
      await fireEvent.click(button(container, '.save-button'));
      await fireEvent.click(button(container, '.test-button'));
    }
    await settle();
    expect(bridge.called('server_save')).toEqual([]);
    expect(bridge.called('test_connection')).toEqual([]);

    await type(container, 'port', '65535');
    expect(alert()).toBeNull();
    await fireEvent.click(button(container, '.save-button'));
    await settle();
    expect(bridge.called('server_save')[0].server.sshConfig.port).toBe(65535);
  });

  it('the servers screen makes an editor afresh for each record; a late answer for the last one changes nothing', async () => {
    const slow = deferred();
    recordBridge({
      ...lists([
        { id: 'a', name: 'first', host: 'a.example', username: 'u' },
        { id: 'b', name: 'second', host: 'b.example', username: 'u' },
      ]),
      server_load: ({ id }) =>
        id === 'a'
          ? slow.promise
          : { id: 'b', name: 'second', sshConfig: { host: 'b.example', username: 'u', port: 0, authMethod: 'password' } },
    });
    await dataStore.refresh();
    const { container } = render(ServersPage);
    const editButtons = () => container.querySelectorAll('.edit-button');
    await fireEvent.click(editButtons()[0]);
    await fireEvent.click(editButtons()[1]);
    await settle();
    slow.resolve({ id: 'a', name: 'first', sshConfig: { host: 'a.example', username: 'u', port: 2200 } });
    await settle();
    expect(field(container, 'name').value).toBe('second');
    expect(field(container, 'port').value).toBe('22');
    expect(/** @type {HTMLInputElement} */ (container.querySelector('input[value="password"]')).checked).toBe(true);
  });

  it('while a test runs its button says so and cannot start another', async () => {
    const running = deferred();
    const bridge = recordBridge({ test_connection: () => running.promise });
    const { container } = render(ServerEditor);
    await type(container, 'host', 'h');
    await type(container, 'username', 'u');
    await fireEvent.click(button(container, '.test-button'));
    expect(button(container, '.test-button').textContent.trim()).toBe('Testing…');
    expect(button(container, '.test-button').disabled).toBe(true);
    running.resolve({ ok: true, message: '연결 성공 · ⚠ 원격에서 docker를 찾을 수 없습니다' });
    await settle();
    expect(button(container, '.test-button').textContent.trim()).toBe('Test connection');
    expect(bridge.called('test_connection')).toHaveLength(1);
  });
});
