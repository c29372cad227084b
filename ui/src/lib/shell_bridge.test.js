// The page's wrappers against the script the shell really injects: its
// channel answers with the text of {ok} / {err} envelopes as the reply's error
// message, and events arrive through __deliver. The script is taken from the
// shell's source as it is built.
import { describe, it, expect, beforeAll, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serverLoad, historyList, deployCancel, onDeployLog, onDeployStep } from './commands.js';
import { confirmDialog, pickComposeFile } from './dialog.js';

const here = dirname(fileURLToPath(import.meta.url));
const source = readFileSync(join(here, '..', '..', '..', 'src', 'shell', 'bridge_script.cc'), 'utf8');
const script = source
  .match(/R"JS\(([\s\S]*?)\)JS"/)[1]
  .replaceAll('@KEY@', 'k'.repeat(20))
  .replaceAll('@CHANNEL@', 'kestravine')
  .replaceAll('@OS@', 'linux');

const posted = [];
/** @type {(command: string, args: unknown) => { ok: unknown } | { err: string } | Error | undefined} */
let answer = () => ({ ok: null });

beforeAll(() => {
  // WebKit's message handlers, which the injected script posts to.
  /** @type {Window & { webkit?: object }} */ (window).webkit = {
    messageHandlers: {
      kestravine: {
        // As WebKit settles a reply: an error message rejects with an Error of that text, a
        // reply let go of unanswered resolves with undefined.
        postMessage: (message) => {
          posted.push(message);
          const given = answer(message.command, JSON.parse(message.payload));
          if (given === undefined) return Promise.resolve(undefined);
          return Promise.reject(given instanceof Error ? given : new Error(JSON.stringify(given)));
        },
      },
    },
  };
  window.eval(script);
});

describe('the wrappers over the shell bridge', () => {
  it('send the argument record as the payload and resolve with the unwrapped result', async () => {
    answer = () => ({ ok: { id: 's1', host: 'h' } });
    await expect(serverLoad('s1')).resolves.toEqual({ id: 's1', host: 'h' });
    answer = () => ({ ok: null });
    await expect(deployCancel()).resolves.toBeNull();
    expect(posted.slice(-2).map(({ command, payload, bytes }) => [command, JSON.parse(payload), bytes])).toEqual([
      ['server_load', { id: 's1' }, false],
      ['deploy_cancel', {}, false],
    ]);
  });

  it('reject with the message text of an error envelope, or with the text of an error of WebKit\'s own', async () => {
    answer = () => ({ err: 'deploy-history.json 파싱 실패: x' });
    await expect(historyList('d1')).rejects.toBe('deploy-history.json 파싱 실패: x');
    for (const text of ['the page is gone', '42', 'null', '{"other":1}']) {
      answer = () => new Error(text);
      await expect(historyList('d1')).rejects.toBe(text);
    }
    answer = () => undefined;
    await expect(historyList('d1')).resolves.toBeUndefined();
  });

  it('read dialog answers through the facility commands', async () => {
    answer = (command) => ({ ok: command === 'plugin:dialog|message' ? 'Ok' : '/srv/app/docker-compose.yml' });
    await expect(confirmDialog('Delete?', { title: 'Delete', kind: 'warning' })).resolves.toBe(true);
    await expect(pickComposeFile()).resolves.toBe('/srv/app/docker-compose.yml');
  });

  it('hand each handler the payloads of a batch alone, in order, past a handler that throws', async () => {
    answer = () => ({ ok: 7 });
    const steps = [];
    await onDeployStep((payload) => steps.push(payload));
    const { handler } = JSON.parse(posted.at(-1).payload);
    expect(posted.at(-1).command).toBe('plugin:event|listen');
    answer = () => ({ ok: 8 });
    let thrown = 0;
    await onDeployLog(() => {
      thrown += 1;
      throw new Error('a broken listener');
    });
    const broken = JSON.parse(posted.at(-1).payload).handler;
    const build = { step: 'build', status: 'active' };
    const done = { step: 'build', status: 'done' };
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__kestravine.__deliver([
      [handler, 'deploy-step', 7, JSON.stringify(build)],
      [broken, 'deploy-log', 8, JSON.stringify('line\n')],
      [999, 'deploy-step', 9, 'null'],
      [handler, 'deploy-step', 7, JSON.stringify(done)],
    ]);
    quiet.mockRestore();
    expect(steps).toEqual([build, done]);
    expect(thrown).toBe(1);
  });
});
