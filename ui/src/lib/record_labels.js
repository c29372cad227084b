/** @import { ServerSummary } from './records.js' */

/**
 * How a server reads in selection lists: its name, then user@host in parentheses.
 * @type {(server: ServerSummary) => string}
 */
export const serverLabel = (server) => `${server.name} (${server.username}@${server.host})`;
