// The shell's updater, process and app facilities as the update road uses
// them. Each hands back the call itself.
import { channel, invokePlugin } from './bridge.js';

export const checkUpdate = () => invokePlugin('updater', 'check', {});
export const closeResource = (rid) => invokePlugin('resources', 'close', { rid });
export const restartApp = () => invokePlugin('process', 'restart', {});
export const appVersion = () => invokePlugin('app', 'version', {});

// Calls onEvent with each download event ({event, data}) until the call ends.
export async function downloadAndInstall(rid, onEvent) {
  const events = channel(onEvent);
  try {
    return await invokePlugin('updater', 'download_and_install', { rid, onEvent: events.id });
  } finally {
    events.close();
  }
}
