/**
 * The last component of a path, splitting at both '/' and '\'.
 * @param {string | null | undefined} path
 * @returns {string}
 */
export function baseName(path) {
  if (!path) return '';
  const parts = String(path).split(/[/\\]/);
  return parts[parts.length - 1];
}

/**
 * The directory part of a path: the last separator and what follows removed.
 * A path without a separator is returned whole.
 * @param {string | null | undefined} path
 * @returns {string}
 */
export function dirName(path) {
  const text = String(path ?? '');
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return cut < 0 ? text : text.slice(0, cut);
}
