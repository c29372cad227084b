import { describe, it, expect, afterEach, beforeEach } from 'vitest';
import { render, fireEvent } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import DeployPage from './DeployPage.svelte';
import { routeStore } from '../lib/route.svelte.js';
import { dataStore } from '../lib/data.svelte.js';
import { runStore } from '../lib/run.svelte.js';
import { localeStore } from '../lib/locale.svelte.js';
import { partialBridge } from '../lib/bridge.test_support.js';

/** @import { DeployConfig } from '../lib/records.js' */

const deployment = { id: 'd1', name: 'shop', composeProfileId: 'c1', serverConfigId: 's1', remotePath: '/opt/shop' };
const profile = { id: 'c1', name: 'stack', composePath: '/p/docker-compose.yml' };
const images = [
  { service: 'web', image: 'shop/web:1', hasDockerfile: true, buildContext: '.' },
  { service: 'cache', image: 'redis:7', hasDockerfile: false },
];
const info = { path: '/p/docker-compose.yml', content: '', images };
const passwordServer = { id: 's1', name: 'p', sshConfig: { host: '10.0.0.4', username: 'deploy', port: 0, privateKeyPath: '/k/id', authMethod: 'password' } };

// The run store listens once for the whole file, through the first bridge.
const listeners = {};

// Answers by command; `deploy` and `rollback` wait until the test finishes them.
function bridge(answers) {
  const calls = [];
  let finish;
  window.__kestravine = partialBridge({
    invoke(command, args) {
      calls.push([command, args]);
      if (command === 'deploy' || command === 'rollback') return new Promise((resolve) => (finish = resolve));
      if (command === 'deploy_cancel') return Promise.resolve(null);
      const answer = answers[command];
      if (answer instanceof Error) return Promise.reject(answer.message);
      return answer === undefined ? Promise.reject(`no answer for ${command}`) : Promise.resolve(structuredClone(answer));
    },
    listen(event, handler) {
      listeners[event] = handler;
      return Promise.resolve(() => {});
    },
  });
  return {
    calls,
    named: (command) => calls.filter(([name]) => name === command).map(([, args]) => args),
    emit: (event, payload) => listeners[event]({ event, payload }),
    finish: (result) => finish(result),
  };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

async function open(answers, id = 'd1') {
  const fake = bridge({
    deployment_load: deployment,
    compose_load: profile,
    load_compose_by_path: info,
    server_load: passwordServer,
    history_list: [],
    ...answers,
  });
  await runStore.init();
  routeStore.openDeploy(id);
  const view = render(DeployPage);
  await settle();
  return { ...fake, ...view, $: (selector) => view.container.querySelector(selector), $$: (selector) => [...view.container.querySelectorAll(selector)] };
}

beforeEach(() => {
  localeStore.locale = 'en';
  dataStore.deployments = [deployment];
});

afterEach(async () => {
  delete window.__kestravine;
});

describe('DeployPage', () => {
  it('waits for a password, then sends it with its spaces and every selected image', async () => {
    const page = await open({});
    const button = page.$('.deploy-btn');
    expect(page.$('.page-title').textContent).toBe('shop');
    expect(page.$('.page-sub').textContent).toBe('deploy@10.0.0.4 · /opt/shop');
    expect(page.$$('.summary-item dd').map((item) => item.textContent)).toEqual([
      'stack (docker-compose.yml)',
      'Default .env',
      'deploy@10.0.0.4',
      'Password',
    ]);
    expect(page.$('.deployment-select')).toBeNull();
    expect(button.disabled).toBe(true);
    await fireEvent.input(page.$('#deploy-password'), { target: { value: '   ' } });
    expect(button.disabled).toBe(true);
    await fireEvent.input(page.$('#deploy-password'), { target: { value: ' pw ' } });
    expect(button.disabled).toBe(false);

    await fireEvent.click(page.$$('.image-row input')[1]);
    expect(page.$$('.image-row').map((row) => row.classList.contains('selected'))).toEqual([true, false]);
    await fireEvent.click(page.$('.compress input'));
    await fireEvent.click(button);
    expect(page.named('deploy')).toEqual([
      {
        config: {
          deploymentId: 'd1',
          composePath: '/p/docker-compose.yml',
          envFilePath: null,
          selectedImages: [images[0]],
          remotePath: '/opt/shop',
          buildOptions: null,
          compress: false,
          sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: null, password: ' pw ', authMethod: 'password' },
        },
      },
    ]);
    flushSync();
    expect([button.disabled, button.textContent.trim(), page.$('.cancel-btn')?.textContent.trim()]).toEqual([true, 'Deploying…', 'Cancel']);
    expect(page.$('.rollback-btn')).toBeNull();

    await fireEvent.click(page.$('.cancel-btn'));
    expect(page.named('deploy_cancel')).toEqual([{}]);
    page.finish({ success: false, error: '배포가 취소되었습니다.' });
    await settle();
    expect([button.textContent.trim(), page.$('.cancel-btn')]).toEqual(['❌ Deployment failed', null]);
    page.unmount();
  });

  it('with its server gone reads as key authentication, and Deploy does nothing', async () => {
    const page = await open({ server_load: null });
    expect(page.$$('.summary-item dd').map((item) => item.textContent).slice(2)).toEqual(['No server', 'SSH key (default)']);
    expect(page.$('#deploy-password')).toBeNull();
    expect(page.$('.deploy-btn').disabled).toBe(false);
    await fireEvent.click(page.$('.deploy-btn'));
    expect(page.named('deploy')).toEqual([]);
    page.unmount();
  });

  it('keeps Deploy off without images, and without a compose file says why in place of the images but loads the rest', async () => {
    const keyServer = { ...passwordServer, sshConfig: { ...passwordServer.sshConfig, authMethod: 'key' } };
    const empty = await open({ load_compose_by_path: { ...info, images: [] }, server_load: keyServer });
    expect(empty.$('.images .muted').textContent).toBe('No images found in the compose file.');
    expect(empty.$('.deploy-btn').disabled).toBe(true);
    expect(empty.$$('.summary-item dd')[3].textContent).toBe('SSH key (id)');
    empty.unmount();

    const history = [{ id: 'h1', deploymentId: 'd1', version: '1765800000123456', createdAtMs: 1765800000000, images: [{ service: 'web', image: 'x' }] }];
    const missing = 'compose 파일 읽기 실패: No such file or directory (os error 2)';
    const gone = await open({ load_compose_by_path: null, parse_compose: new Error(missing), server_load: keyServer, history_list: history });
    expect(gone.$('.image-row')).toBeNull();
    expect(gone.$('.images .compose-error-text').textContent).toBe(missing);
    expect(gone.$('.deploy-btn').disabled).toBe(true);
    expect(gone.$('.history-details').textContent.trim()).toBe('#123456 · 1 image');
    gone.unmount();
  });

  it('shows the card to the deployment list for an id that no longer exists', async () => {
    const page = await open({ deployment_load: null }, 'gone');
    expect(page.$('.not-loaded .empty-title').textContent).toBe('Choose a deployment');
    expect(page.$('.summary')).toBeNull();
    await fireEvent.click(page.$('.not-loaded .btn'));
    expect(routeStore.route).toBe('deployments');
    page.unmount();
  });

  it('rolls back with the typed password, reloads the history when the run ends, and disables the selector meanwhile', async () => {
    dataStore.deployments = [deployment, { ...deployment, id: 'd2', name: 'other' }];
    const history = [{ id: 'h1', deploymentId: 'd1', version: '42', createdAtMs: 1, images: [] }];
    const page = await open({ history_list: history });
    expect(page.named('history_list')).toEqual([{ deploymentId: 'd1' }]);
    await fireEvent.click(page.$('.rollback-btn'));
    expect(page.named('rollback')).toEqual([]);
    await fireEvent.input(page.$('#deploy-password'), { target: { value: 'pw' } });
    await fireEvent.click(page.$('.rollback-btn'));
    expect(page.named('rollback')).toEqual([
      { historyId: 'h1', sshConfig: { host: '10.0.0.4', username: 'deploy', port: 22, privateKeyPath: null, password: 'pw', authMethod: 'password' } },
    ]);
    flushSync();
    expect([page.$('.deployment-select').disabled, page.$('.rollback-btn').disabled]).toEqual([true, true]);
    page.emit('deploy-step', { step: 'transfer-config', status: 'active' });
    flushSync();
    const statuses = page.$$('.step-pill').map((pill) => ['pending', 'active', 'done', 'error'].find((s) => pill.classList.contains(s)));
    expect(statuses).toEqual(['done', 'done', 'done', 'active', 'pending', 'pending', 'pending']);
    page.finish({ success: true });
    await settle();
    expect(page.named('history_list')).toEqual([{ deploymentId: 'd1' }, { deploymentId: 'd1' }]);
    expect(page.$('.deploy-btn').textContent.trim()).toBe('✅ Rollback complete');
    page.unmount();
  });
});

describe('a failed run', () => {
  it('shows the failed step\'s message under the pills while the log stays collapsed, until the next run', async () => {
    const message = '이미지 빌드 실패 (web): exit status 1';
    const page = await open({ server_load: { ...passwordServer, sshConfig: { ...passwordServer.sshConfig, authMethod: 'key' } } });
    await fireEvent.click(page.$('.deploy-btn'));
    page.emit('deploy-step', { step: 'build', status: 'error', detail: message });
    page.emit('deploy-step', { step: 'done', status: 'error', detail: message });
    page.emit('deploy-log', `\n❌ Error: ${message}\n`);
    page.finish({ success: false, error: message });
    await settle();
    const card = page.$('.run-progress');
    const failure = card.querySelector('.run-failure');
    expect(failure.textContent.trim()).toBe(`✕ ${message}`);
    expect(failure.previousElementSibling.classList.contains('step-pills')).toBe(true);
    expect([page.$('.log-box'), page.$('.log-toggle').getAttribute('aria-expanded')]).toEqual([null, 'false']);

    await fireEvent.click(page.$('.deploy-btn'));
    expect(page.$('.run-failure')).toBeNull();
    page.finish({ success: true });
    await settle();
    page.unmount();
  });
});

// The log box draws in the next animation frame.
const frame = () => {
  flushSync();
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
};

describe('the log box', () => {
  it('holds exactly the chunks received and draws the newest lines, appending to what it shows', async () => {
    const page = await open({ server_load: null });
    runStore.run(/** @type {DeployConfig} */ ({}), 'd1', 'shop');
    await settle();
    await fireEvent.click(page.$('.log-toggle'));
    expect(page.$('.log-toggle').getAttribute('aria-expanded')).toBe('true');
    const box = page.$('.log-box');
    expect(box.textContent).toBe('');
    expect(box.classList.contains('empty')).toBe(true);
    const chunks = ['🚀 Starting deployment...\n', '', 'no line end', ' then one\n\n', 'x'.repeat(20000) + '\n'];
    for (let i = 0; i < 200; i++) chunks.push(`#${i} step ${'.'.repeat(i % 90)}\r${i}\n`);
    chunks.push('last, without a line end');
    page.emit('deploy-log', chunks[0]);
    await frame();
    const first = box.querySelector('.log-block');
    expect(first.textContent).toBe(chunks[0]);
    page.emit('deploy-log', chunks[2]);
    await frame();
    expect(box.querySelector('.log-block')).toBe(first);
    expect(first.textContent).toBe(chunks[0] + chunks[2]);
    for (const chunk of chunks.slice(3)) page.emit('deploy-log', chunk);
    await frame();
    expect(runStore.logText).toBe(chunks.join(''));
    expect(box.classList.contains('empty')).toBe(false);
    expect(chunks.join('').endsWith(box.textContent)).toBe(true);
    expect(box.textContent.endsWith('#199 step ' + '.'.repeat(19) + '\r199\nlast, without a line end')).toBe(true);

    await fireEvent.click(page.$('.log-toggle'));
    expect(page.$('.log-box')).toBeNull();
    await fireEvent.click(page.$('.log-toggle'));
    await frame();
    expect(page.$('.log-box').textContent.endsWith('last, without a line end')).toBe(true);

    await fireEvent.click(page.$('.clear-log'));
    await frame();
    expect([page.$('.log-box').textContent, runStore.logText]).toEqual(['', '']);
    page.emit('deploy-log', 'after clear\n');
    await frame();
    expect(page.$('.log-box').textContent).toBe('after clear\n');
    page.finish({ success: true });
    await settle();
    page.unmount();
  });
});
