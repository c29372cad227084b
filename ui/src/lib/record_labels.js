// How a server reads in selection lists: its name, then user@host in parentheses.
export const serverLabel = (server) => `${server.name} (${server.username}@${server.host})`;
