// Confirmation and file dialogs, all through the shell's dialog facility.
import { invokePlugin } from './bridge.js';

const OK = 'Ok';
const CANCEL = 'Cancel';

// Resolves true only when the pressed button's label is the OK label.
export async function confirmDialog(message, options) {
  const { title, kind, okLabel, cancelLabel } =
    typeof options === 'string' || options == null ? { title: options } : options;
  const custom = okLabel !== undefined || cancelLabel !== undefined;
  const buttons = custom ? { ok: okLabel ?? OK, cancel: cancelLabel ?? CANCEL } : 'OkCancel';
  const answer = await invokePlugin('dialog', 'message', { message, title, kind, buttons });
  return answer === (custom ? okLabel ?? OK : OK);
}

function firstPath(answer) {
  if (Array.isArray(answer)) return answer.length > 0 ? answer[0] : null;
  if (typeof answer === 'string') return answer;
  return null;
}

async function openOne(filters, defaultPath) {
  const args = { filters, multiple: false, directory: false };
  if (defaultPath) args.defaultPath = defaultPath;
  return firstPath(await invokePlugin('dialog', 'open', args));
}

const ALL_FILES = { name: 'All Files', extensions: ['*'] };

export const pickComposeFile = () =>
  openOne([{ name: 'Docker Compose', extensions: ['yml', 'yaml'] }, ALL_FILES]);

export const pickEnvFile = (startDirectory) =>
  openOne([{ name: 'Env files', extensions: ['env', '*'] }, ALL_FILES], startDirectory);

export const pickSshKey = () =>
  openOne([{ name: 'SSH Keys', extensions: ['pem', 'key', 'pub', '*'] }, ALL_FILES]);

export const pickImportFile = () => openOne([{ name: 'JSON', extensions: ['json'] }, ALL_FILES]);

export async function pickExportPath(proposedName) {
  const args = { filters: [{ name: 'JSON', extensions: ['json'] }] };
  if (proposedName) args.defaultPath = proposedName;
  const answer = await invokePlugin('dialog', 'save', args);
  return typeof answer === 'string' ? answer : null;
}

// "kestravine-settings-YYYY-MM-DD.json", the date in UTC.
export function exportFileName(now = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  const date = `${String(now.getUTCFullYear()).padStart(4, '0')}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
  return `kestravine-settings-${date}.json`;
}
