// What the server editor sends. The test password travels only with a
// connection test, and only with the password method; no save carries it.
import { trim } from './text.js';

/** @import { Server, SshRuntime } from './records.js' */

/**
 * The editor's fields; `port` is the field as typed, a number until edited.
 * @typedef {object} ServerForm
 * @property {string} name
 * @property {string} host
 * @property {string} username
 * @property {number | string} port
 * @property {string} authMethod
 * @property {string | null} privateKeyPath
 * @property {string} testPassword
 */

/** @type {() => ServerForm} */
export const newServerForm = () => ({
  name: '',
  host: '',
  username: '',
  port: 22,
  authMethod: 'key',
  privateKeyPath: null,
  testPassword: '',
});

/**
 * The port field's number; 22 when it is blank, 0 or not a number. Anything
 * else (a fraction, a negative number, one above 65535) goes as it is, so the
 * editor asks portInRange before it sends the form.
 * @param {number | string | null | undefined} field
 * @returns {number}
 */
export function portOf(field) {
  if (field === null || field === undefined || trim(field) === '') return 22;
  const port = Number(field);
  return Number.isNaN(port) || port === 0 ? 22 : port;
}

/**
 * Whether the field gives a port a server can listen on: a whole number from 1
 * to 65535, or a field that falls back to 22. A typed field holds digits alone:
 * "36903x" is no port, not the 22 that portOf would make of it.
 * @param {number | string | null | undefined} field
 */
export function portInRange(field) {
  if (typeof field === 'string' && trim(field) !== '' && !/^[0-9]+$/.test(trim(field))) return false;
  const port = portOf(field);
  return Number.isInteger(port) && port >= 1 && port <= 65535;
}

/** @type {(form: ServerForm) => string | null} */
const keyPathOf = (form) => (form.authMethod === 'key' ? (form.privateKeyPath ?? null) : null);

/** @type {(form: ServerForm) => SshRuntime} */
export const connectionTest = (form) => ({
  host: trim(form.host),
  username: trim(form.username),
  port: portOf(form.port),
  privateKeyPath: keyPathOf(form),
  password: form.authMethod === 'password' ? form.testPassword : null,
  authMethod: form.authMethod,
});

/** @type {(id: string, form: ServerForm) => Server} */
export const serverRecord = (id, form) => ({
  id,
  name: trim(form.name),
  sshConfig: {
    host: trim(form.host),
    username: trim(form.username),
    port: portOf(form.port),
    privateKeyPath: keyPathOf(form),
    authMethod: form.authMethod,
  },
});

/**
 * The form filled from a stored record; the test password is the form's own.
 * @type {(record: Partial<Server>, testPassword: string) => ServerForm}
 */
export const serverFormFrom = (record, testPassword) => ({
  name: record.name ?? '',
  host: record.sshConfig?.host ?? '',
  username: record.sshConfig?.username ?? '',
  port: record.sshConfig?.port ? record.sshConfig.port : 22,
  authMethod: record.sshConfig?.authMethod ?? 'key',
  privateKeyPath: record.sshConfig?.privateKeyPath ?? null,
  testPassword,
});
