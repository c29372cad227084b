// Confirmation and file dialogs, all through the shell's dialog facility.
import { invokePlugin } from './bridge.js';

const OK = 'Ok';
const CANCEL = 'Cancel';

/**
 * @typedef {object} ConfirmOptions
 * @property {string} [title]
 * @property {string} [kind] the dialog's look: "info", "warning" or "error"
 * @property {string} [okLabel]
 * @property {string} [cancelLabel]
 */

/** @typedef {{ name: string, extensions: string[] }} FileFilter */

/**
 * Resolves true only when the pressed button's label is the OK label.
 * @param {string} message
 * @param {ConfirmOptions | string} [options] the options, or the title alone
 * @returns {Promise<boolean>}
 */
export async function confirmDialog(message, options) {
  const { title, kind, okLabel, cancelLabel } =
    typeof options === 'string' || options == null ? { title: options } : options;
  const custom = okLabel !== undefined || cancelLabel !== undefined;
  const buttons = custom ? { ok: okLabel ?? OK, cancel: cancelLabel ?? CANCEL } : 'OkCancel';
  const answer = await invokePlugin('dialog', 'message', { message, title, kind, buttons });
  return answer === (custom ? okLabel ?? OK : OK);
}

/**
 * @param {unknown} answer
 * @returns {string | null}
 */
function firstPath(answer) {
  if (Array.isArray(answer)) return answer.length > 0 ? answer[0] : null;
  if (typeof answer === 'string') return answer;
  return null;
}

/**
 * @param {FileFilter[]} filters
 * @param {string} [defaultPath]
 */
async function openOne(filters, defaultPath) {
  /** @type {{ filters: FileFilter[], multiple: boolean, directory: boolean, defaultPath?: string }} */
  const args = { filters, multiple: false, directory: false };
  if (defaultPath) args.defaultPath = defaultPath;
  return firstPath(await invokePlugin('dialog', 'open', args));
}

const ALL_FILES = { name: 'All Files', extensions: ['*'] };

export const pickComposeFile = () =>
  openOne([{ name: 'Docker Compose', extensions: ['yml', 'yaml'] }, ALL_FILES]);

/** @type {(startDirectory?: string) => Promise<string | null>} */
export const pickEnvFile = (startDirectory) =>
  openOne([{ name: 'Env files', extensions: ['env', '*'] }, ALL_FILES], startDirectory);

export const pickSshKey = () =>
  openOne([{ name: 'SSH Keys', extensions: ['pem', 'key', 'pub', '*'] }, ALL_FILES]);

export const pickImportFile = () => openOne([{ name: 'JSON', extensions: ['json'] }, ALL_FILES]);

/**
 * @param {string} [proposedName]
 * @returns {Promise<string | null>}
 */
export async function pickExportPath(proposedName) {
  /** @type {{ filters: FileFilter[], defaultPath?: string }} */
  const args = { filters: [{ name: 'JSON', extensions: ['json'] }] };
  if (proposedName) args.defaultPath = proposedName;
  const answer = await invokePlugin('dialog', 'save', args);
  return typeof answer === 'string' ? answer : null;
}

/**
 * "kestravine-settings-YYYY-MM-DD.json", the date in UTC.
 * @param {Date} [now]
 */
export function exportFileName(now = new Date()) {
  /** @type {(n: number) => string} */
  const pad = (n) => String(n).padStart(2, '0');
  const date = `${String(now.getUTCFullYear()).padStart(4, '0')}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
  return `kestravine-settings-${date}.json`;
}
