// The shell's updater, process and app facilities as the update road uses
// them. Each hands back the call itself.
import { channel, invokePlugin } from './bridge.js';

/**
 * The parts the page reads of an update the shell found; `rid` is its handle
 * for the download.
 * @typedef {{ rid: number, version: string, body?: string }} FoundUpdate
 */

/**
 * One event of a download: Started (with the content length), Progress (with
 * a chunk's length) or Finished.
 * @typedef {{ event: string, data?: { contentLength?: number, chunkLength?: number } }} DownloadEvent
 */

/** @type {() => Promise<FoundUpdate | null>} */
export const checkUpdate = () => invokePlugin('updater', 'check', {});
/** @type {(rid: number) => Promise<null>} */
export const closeResource = (rid) => invokePlugin('resources', 'close', { rid });
/** @type {() => Promise<void>} */
export const restartApp = () => invokePlugin('process', 'restart', {});
/** @type {() => Promise<string>} */
export const appVersion = () => invokePlugin('app', 'version', {});

/**
 * Calls onEvent with each download event ({event, data}) until the call ends.
 * @param {number} rid
 * @param {(event: DownloadEvent) => void} onEvent
 * @returns {Promise<null>}
 */
export async function downloadAndInstall(rid, onEvent) {
  const events = channel(onEvent);
  try {
    return await invokePlugin('updater', 'download_and_install', { rid, onEvent: events.id });
  } finally {
    events.close();
  }
}
