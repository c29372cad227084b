// Build options are edited as two plain texts, one option per line; these turn
// them into the stored lists and back. Lines that fit no rule are dropped
// without a message.
import { trim, isBlank } from './text.js';

/** @import { BuildArg, BuildSecret } from './records.js' */

/**
 * Lines split at line feeds (a carriage return before one goes with it),
 * trimmed, without empty lines and "#" comments.
 * @param {string | null | undefined} text
 * @returns {string[]}
 */
export function splitOptionLines(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .map(trim)
    .filter((line) => line !== '' && !line.startsWith('#'));
}

/**
 * KEY=VALUE: the key trimmed, the value everything after the first "=" as typed.
 * @param {string} text
 * @returns {BuildArg[]}
 */
export function parseBuildArgs(text) {
  const args = [];
  for (const line of splitOptionLines(text)) {
    const cut = line.indexOf('=');
    if (cut <= 0) continue;
    const key = trim(line.slice(0, cut));
    if (key === '') continue;
    args.push({ key, value: line.slice(cut + 1) });
  }
  return args;
}

/**
 * @param {unknown} args the stored list, whatever the record holds
 * @returns {string}
 */
export function formatBuildArgs(args) {
  if (!Array.isArray(args)) return '';
  return args
    .filter((arg) => !isBlank(arg?.key))
    .map((arg) => `${trim(arg.key)}=${arg.value ?? ''}`)
    .join('\n');
}

// "id=", "src=" or "env=" at the start or right after a comma marks the field form.
const FIELD_FORM = /(^|,)(id|src|env)=/;

/**
 * @param {string} line
 * @returns {BuildSecret | null}
 */
function secretFromFields(line) {
  /** @type {Map<string, string>} */
  const fields = new Map();
  for (const piece of line.split(',').map(trim)) {
    const cut = piece.indexOf('=');
    if (cut <= 0) continue;
    fields.set(trim(piece.slice(0, cut)), piece.slice(cut + 1));
  }
  const id = trim(fields.get('id'));
  if (id === '') return null;
  const src = trim(fields.get('src'));
  if (src !== '') return { id, src };
  const env = trim(fields.get('env'));
  if (env !== '') return { id, env };
  return null;
}

/**
 * @param {string} line
 * @returns {BuildSecret | null}
 */
function secretFromColons(line) {
  const [first, second] = line.split(':');
  const id = trim(first);
  const src = trim(second);
  return id === '' || src === '' ? null : { id, src };
}

/**
 * id=NAME,src=PATH | id=NAME,env=VARIABLE | NAME:PATH; src wins over env.
 * @param {string} text
 * @returns {BuildSecret[]}
 */
export function parseBuildSecrets(text) {
  const secrets = [];
  for (const line of splitOptionLines(text)) {
    let secret = null;
    if (line.includes(',') && FIELD_FORM.test(line)) secret = secretFromFields(line);
    else if (line.includes(':')) secret = secretFromColons(line);
    if (secret) secrets.push(secret);
  }
  return secrets;
}

/**
 * @param {unknown} secrets the stored list, whatever the record holds
 * @returns {string}
 */
export function formatBuildSecrets(secrets) {
  if (!Array.isArray(secrets)) return '';
  const lines = [];
  for (const secret of secrets) {
    const id = trim(secret?.id);
    if (id === '') continue;
    if (!isBlank(secret.src)) lines.push(`id=${id},src=${trim(secret.src)}`);
    else if (!isBlank(secret.env)) lines.push(`id=${id},env=${trim(secret.env)}`);
  }
  return lines.join('\n');
}
