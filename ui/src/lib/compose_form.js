import { baseName } from './path.js';

/**
 * A profile's name from its compose file: the base name without a final
 * ".yml" or ".yaml" in any letter case; other names are taken whole.
 * @type {(path: string) => string}
 */
export const profileNameFromFile = (path) => baseName(path).replace(/\.ya?ml$/i, '');
