import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, fireEvent, cleanup } from '@testing-library/svelte';
import ComposeEditor from './ComposeEditor.svelte';
import { recordBridge, settle, lists } from './component.test_support.js';

afterEach(() => {
  cleanup();
  delete window.__kestravine;
});

const selectButtons = (container) => container.querySelectorAll('.file-field button');

describe('ComposeEditor', () => {
  it('names the profile from the compose file, starts the env picker in its folder and saves the paths as chosen', async () => {
    const answers = ['/srv/my app/docker-compose.YML', '/srv/my app/.env.prod'];
    const bridge = recordBridge({
      ...lists(),
      'plugin:dialog|open': () => answers.shift(),
      compose_save: 'cmp-1',
    });
    const onSaved = vi.fn();
    const { container } = render(ComposeEditor, { onSaved });
    const save = /** @type {HTMLButtonElement} */ (container.querySelector('.save-button'));
    expect(save.disabled).toBe(true);
    await fireEvent.click(selectButtons(container)[0]);
    await settle();
    expect(/** @type {HTMLInputElement} */ (container.querySelector('[name="name"]')).value).toBe('docker-compose');
    await fireEvent.click(selectButtons(container)[1]);
    await settle();
    const [composeDialog, envDialog] = bridge.called('plugin:dialog|open');
    expect(composeDialog.defaultPath).toBeUndefined();
    expect(envDialog.defaultPath).toBe('/srv/my app');
    expect([...container.querySelectorAll('.file-name')].map((line) => line.textContent)).toEqual(['docker-compose.YML', '.env.prod']);
    await fireEvent.click(save);
    await settle();
    expect(bridge.called('compose_save')).toEqual([
      { profile: { id: '', name: 'docker-compose', composePath: '/srv/my app/docker-compose.YML', envFilePath: '/srv/my app/.env.prod' } },
    ]);
    expect(onSaved).toHaveBeenCalledWith('cmp-1');
  });

  it('a typed name is never replaced; a cancelled picker changes nothing; no env file sends null', async () => {
    const answers = [null, '/srv/app/app.yaml'];
    const bridge = recordBridge({ ...lists(), 'plugin:dialog|open': () => answers.shift(), compose_save: 'x' });
    const { container } = render(ComposeEditor);
    await fireEvent.input(container.querySelector('[name="name"]'), { target: { value: '  mine ' } });
    await fireEvent.click(selectButtons(container)[0]);
    await settle();
    expect(container.querySelector('.file-name').textContent).toBe('No file selected');
    await fireEvent.click(selectButtons(container)[0]);
    await settle();
    expect(/** @type {HTMLInputElement} */ (container.querySelector('[name="name"]')).value).toBe('  mine ');
    await fireEvent.click(container.querySelector('.save-button'));
    await settle();
    expect(bridge.called('compose_save')[0].profile).toEqual({ id: '', name: 'mine', composePath: '/srv/app/app.yaml', envFilePath: null });
  });

  it('the env picker has no starting point before a compose file is chosen', async () => {
    const bridge = recordBridge({ 'plugin:dialog|open': null });
    const { container } = render(ComposeEditor);
    await fireEvent.click(selectButtons(container)[1]);
    await settle();
    expect(bridge.called('plugin:dialog|open')[0]).not.toHaveProperty('defaultPath');
    expect(container.querySelectorAll('.file-name')[1].textContent).toBe('Default .env');
  });
});
