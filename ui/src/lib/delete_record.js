// The one delete of every list screen: ask first, then delete and refresh. A
// declined question does nothing; a rejected delete shows nothing and leaves
// the lists unrefreshed.
import { confirmDialog } from './dialog.js';
import { dataStore } from './data.svelte.js';

/**
 * @param {{ message: string, title: string, remove: () => Promise<unknown> }} question
 * @returns {Promise<boolean>}
 */
export async function deleteRecord({ message, title, remove }) {
  try {
    if (!(await confirmDialog(message, { title, kind: 'warning' }))) return false;
    await remove();
    await dataStore.refresh();
    return true;
  } catch {
    return false;
  }
}
