import { describe, it, expect, afterEach } from 'vitest';
import { deleteRecord } from './delete_record.js';
import { partialBridge } from './bridge.test_support.js';

afterEach(() => {
  delete window.__kestravine;
});

// Answers the question with `answer` and every list command with an empty list.
function bridge(answer) {
  const calls = [];
  window.__kestravine = partialBridge({
    invoke(command, args) {
      calls.push(command);
      if (command === 'plugin:dialog|message') return Promise.resolve(answer);
      return Promise.resolve([]);
    },
  });
  return calls;
}

const attempt = (calls, remove) =>
  deleteRecord({
    message: 'Delete server "a"?',
    title: 'Delete server',
    remove: () => {
      calls.push('remove');
      return remove();
    },
  });

describe('deleteRecord', () => {
  it('declined: nothing is deleted or refreshed', async () => {
    const calls = bridge('Cancel');
    await expect(attempt(calls, () => Promise.resolve(null))).resolves.toBe(false);
    expect(calls).toEqual(['plugin:dialog|message']);
  });

  it('confirmed: deletes, then refreshes the lists', async () => {
    const calls = bridge('Ok');
    await expect(attempt(calls, () => Promise.resolve(null))).resolves.toBe(true);
    expect(calls.slice(0, 2)).toEqual(['plugin:dialog|message', 'remove']);
    expect(calls.slice(2).sort()).toEqual(['compose_list', 'deployments_list', 'servers_list']);
  });

  it('a rejected delete shows nothing and leaves the lists unrefreshed', async () => {
    const calls = bridge('Ok');
    await expect(attempt(calls, () => Promise.reject('servers.json 쓰기 실패: Permission denied (os error 13)'))).resolves.toBe(false);
    expect(calls).toEqual(['plugin:dialog|message', 'remove']);
  });
});
