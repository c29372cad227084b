// The page's only way to the shell. The shell injects window.__kestravine
// before any page script runs; facility commands use the same invoke under
// the name "plugin:NAME|COMMAND".

function host() {
  const bridge = typeof window === 'undefined' ? undefined : window.__kestravine;
  if (!bridge) throw new Error('Kestravine bridge is not available');
  return bridge;
}

function messageOf(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Resolves with the command's JSON result; rejects with the message text.
export async function invoke(command, args = {}) {
  let bridge;
  try {
    bridge = host();
  } catch (error) {
    throw messageOf(error);
  }
  try {
    return await bridge.invoke(command, args);
  } catch (error) {
    throw messageOf(error);
  }
}

// Resolves with a function that stops the handler.
export async function listen(event, handler) {
  return host().listen(event, handler);
}

export function invokePlugin(plugin, command, args = {}) {
  return invoke(`plugin:${plugin}|${command}`, args);
}
