// Trimming as the native side trims: Unicode white space at both ends and
// nothing else (String.prototype.trim also drops U+FEFF and keeps U+0085).
const EDGES = /^\p{White_Space}+|\p{White_Space}+$/gu;

/** @type {(text: unknown) => string} */
export const trim = (text) => String(text ?? '').replace(EDGES, '');

/** @type {(text: unknown) => boolean} */
export const isBlank = (text) => trim(text) === '';
