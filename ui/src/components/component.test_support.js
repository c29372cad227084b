// A stand-in shell for component tests: answers commands from a table of
// functions (or fixed values), records every call, and can hold an answer back
// until the test releases it.
export function recordBridge(handlers) {
  const calls = [];
  window.__kestravine = {
    invoke(command, args) {
      calls.push([command, args]);
      const handler = handlers[command];
      if (handler === undefined) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(typeof handler === 'function' ? handler(args) : handler);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => Promise.resolve(() => {}),
  };
  const called = (command) => calls.filter(([name]) => name === command).map(([, args]) => args);
  return { calls, called };
}

// A promise with its resolve and reject outside.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export const lists = (servers = [], compose = [], deployments = []) => ({
  servers_list: () => servers,
  compose_list: () => compose,
  deployments_list: () => deployments,
});
