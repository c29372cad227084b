// The page's only way to the shell. The shell injects window.__kestravine
// before any page script runs:
//   invoke(command, args) -> Promise: resolves with the JSON result, rejects
//     with the message text. Facility commands use the same invoke under the
//     name "plugin:NAME|COMMAND".
//   listen(event, handler) -> Promise<unlisten>: the handler is called with
//     {event, id, payload} for every emit of that name, from any sender.
//   channel(handler) -> {id, close}: a handler the shell can call by id for
//     the messages of one call (a download's progress); close() forgets it.
// The shell answers its side of the channel with {ok: RESULT} or {err: TEXT};
// the injected invoke unwraps that, so the page sees a plain result or text.
// Facility arguments the page sends (answers in brackets):
//   plugin:dialog|message {message, title, kind, buttons}
//     buttons: "Ok" | "OkCancel" | {ok: LABEL, cancel: LABEL}
//     [the label of the pressed button: "Ok", "Cancel" or a custom label;
//      closing the dialog answers the last button's label]
//   plugin:dialog|open {filters: [{name, extensions}], multiple: false,
//     directory: false, defaultPath?} [a path, a list of paths, or null]
//   plugin:dialog|save {filters, defaultPath?} [a path or null]
//   plugin:updater|check {} [null or {rid, currentVersion, version, date, body}]
//   plugin:updater|download_and_install {rid, onEvent: CHANNEL_ID} [null]
//     the channel gets {event: "Started", data: {contentLength}}, then
//     {event: "Progress", data: {chunkLength}} per chunk, then {event: "Finished"}
//   plugin:resources|close {rid} [null]
//   plugin:process|restart {} [does not answer: the program starts again]
// Results and payloads are JSON the shell decoded, untyped here; the wrappers
// over the commands say what each one answers.

/**
 * @typedef {object} Bridge
 * @property {(command: string, args: object) => Promise<any>} invoke
 * @property {(event: string, handler: (event: ShellEvent) => void) => Promise<() => void>} listen
 * @property {(handler: (message: any) => void) => Channel} channel
 * @property {string} os
 * @property {(batch: [number, string, number, string][]) => Promise<void>} __deliver the shell's own way
 *   in: the events due, each as [handler, event, id, payload as JSON text]
 */

/** @typedef {{ event: string, id: number, payload: any }} ShellEvent */

/** @typedef {{ id: number, close: () => void }} Channel */

/** @returns {Bridge} */
function host() {
  const bridge = typeof window === 'undefined' ? undefined : window.__kestravine;
  if (!bridge) throw new Error('Kestravine bridge is not available');
  return bridge;
}

/**
 * A rejection as a display text: the message of an error object, otherwise
 * the rejected value as text.
 * @param {any} error whatever was thrown or rejected
 * @returns {string}
 */
export function messageOf(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

/**
 * Resolves with the command's JSON result; rejects with the message text.
 * @param {string} command
 * @param {object} [args]
 * @returns {Promise<any>}
 */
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

/**
 * Resolves with a function that stops the handler.
 * @param {string} event
 * @param {(event: ShellEvent) => void} handler
 * @returns {Promise<() => void>}
 */
export async function listen(event, handler) {
  return host().listen(event, handler);
}

/**
 * A handler the shell calls with each message of one call; close() forgets it.
 * @param {(message: any) => void} handler
 * @returns {Channel}
 */
export function channel(handler) {
  return host().channel(handler);
}

/**
 * @param {string} plugin
 * @param {string} command
 * @param {object} [args]
 * @returns {Promise<any>}
 */
export function invokePlugin(plugin, command, args = {}) {
  return invoke(`plugin:${plugin}|${command}`, args);
}
