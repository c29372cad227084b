// The page's one update road: the start-up check, the held update handle,
// and the installation with its progress, ended by the restart.
import { checkUpdate, closeResource, downloadAndInstall, restartApp } from './updater.js';

/** @import { UpdateInfo, UpdateProgress } from './records.js' */

export const NO_HANDLE_MESSAGE = '설치할 업데이트가 없습니다. 먼저 checkForUpdate()를 호출하세요.';

/**
 * The shell's handle of the update the latest check found; every check
 * replaces it and the installation always uses it.
 * @type {number | null}
 */
let heldRid = null;

/**
 * Resolves to {info, failed}: info is {latestVersion, updateLog?} or null, and
 * failed tells a check that did not get an answer from one that found
 * nothing. Never rejects.
 * @returns {Promise<{ info: UpdateInfo | null, failed: boolean }>}
 */
export async function checkForUpdateOutcome() {
  if (heldRid !== null) {
    const rid = heldRid;
    heldRid = null;
    await closeResource(rid).catch(() => {});
  }
  try {
    const update = await checkUpdate();
    if (!update) return { info: null, failed: false };
    heldRid = update.rid;
    /** @type {UpdateInfo} */
    const info = { latestVersion: update.version };
    if (update.body) info.updateLog = update.body;
    return { info, failed: false };
  } catch (error) {
    console.warn('[updater] version check failed:', error);
    return { info: null, failed: true };
  }
}

// Resolves to {latestVersion, updateLog?} or null; never rejects.
export const checkForUpdate = async () => (await checkForUpdateOutcome()).info;

/**
 * The whole percentage of a progress, or null when its length is unknown or 0.
 * @param {UpdateProgress | null} progress
 * @returns {number | null}
 */
export function downloadPercent(progress) {
  if (!progress || !progress.contentLength) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.contentLength) * 100));
}

/**
 * Downloads and installs the held update, reporting each progress, then
 * restarts the program.
 * @param {(progress: UpdateProgress) => void} report
 */
async function installWithProgress(report) {
  if (heldRid === null) throw new Error(NO_HANDLE_MESSAGE);
  /** @type {UpdateProgress} */
  let progress = { downloaded: 0, contentLength: null };
  await downloadAndInstall(heldRid, ({ event, data }) => {
    if (event === 'Started') {
      progress = { downloaded: 0, contentLength: data?.contentLength ?? null };
    } else if (event === 'Progress') {
      progress = { ...progress, downloaded: progress.downloaded + (data?.chunkLength ?? 0) };
    } else if (event !== 'Finished') {
      return;
    }
    report(progress);
  });
  await restartApp();
}

/** @type {(status: string) => boolean} */
const busy = (status) => status === 'downloading' || status === 'installing';

class UpdateState {
  /** @type {UpdateInfo | null} */
  updateInfo = $state(null);
  updateStatus = $state('idle');
  /** @type {UpdateProgress | null} */
  updateProgress = $state(null);
  busy = $derived(busy(this.updateStatus));

  #checkedAtStartup = false;

  // The page's one check at start-up; later calls do nothing.
  checkAtStartup = async () => {
    if (this.#checkedAtStartup) return;
    this.#checkedAtStartup = true;
    this.updateInfo = await checkForUpdate();
  };

  // Resolves when the installation has ended or failed; never rejects.
  installUpdate = async () => {
    if (busy(this.updateStatus)) return;
    this.updateStatus = 'downloading';
    this.updateProgress = { downloaded: 0, contentLength: null };
    try {
      await installWithProgress((progress) => {
        this.updateProgress = progress;
        if (progress.contentLength != null && progress.downloaded >= progress.contentLength) {
          this.updateStatus = 'installing';
        }
      });
      this.updateStatus = 'installing';
    } catch (error) {
      console.error('[tivlanlabs] update install failed:', error);
      this.updateStatus = 'error';
    }
  };
}

export const updateState = new UpdateState();
