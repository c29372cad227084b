// A stand-in for the injected bridge needs only the parts that the code under
// test calls.
/** @import { Bridge } from './bridge.js' */

/**
 * @param {Partial<Bridge>} parts
 * @returns {Bridge}
 */
export const partialBridge = (parts) => /** @type {Bridge} */ (parts);
