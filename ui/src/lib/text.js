// Trimming as the native side trims: Unicode white space at both ends and
// nothing else (String.prototype.trim also drops U+FEFF and keeps U+0085).
const EDGES = /^\p{White_Space}+|\p{White_Space}+$/gu;

export const trim = (text) => String(text ?? '').replace(EDGES, '');

export const isBlank = (text) => trim(text) === '';
