// What the three record editors share: loading the record once, as the editor
// mounts, and saving, where the record lists are refreshed before the caller
// hears the saved id. An editor edits one record for its whole life; a caller
// that edits another one creates the editor afresh ({#key}).
import { messageOf } from './bridge.js';
import { dataStore } from './data.svelte.js';

/**
 * The properties of each record editor. `id`: the record to edit, empty for a
 * new one; `onSaved(id)` runs after the lists were refreshed; `onCancel`, when
 * given, adds a cancel button.
 * @typedef {{ id?: string, onSaved?: (id: string) => void, onCancel?: () => void }} RecordEditorProps
 */

export class EditorState {
  saveError = $state('');
  saving = $state(false);

  /**
   * An empty id resets the form; otherwise fetch(id) and fill(record) unless
   * it answers null or fails.
   * @template R
   * @param {string} id
   * @param {{ fetch: (id: string) => Promise<R | null>, fill: (record: R) => void, reset: () => void }} steps
   */
  async load(id, { fetch, fill, reset }) {
    if (!id) {
      reset();
      return;
    }
    try {
      const record = await fetch(id);
      if (record) fill(record);
    } catch {
      // A rejected load leaves the form as it was.
    }
  }

  /**
   * A rejected save or refresh becomes the save error; onSaved is then not called.
   * @param {() => Promise<string>} command
   * @param {((id: string) => void) | undefined} onSaved
   */
  async save(command, onSaved) {
    this.saveError = '';
    this.saving = true;
    try {
      const id = await command();
      await dataStore.refresh();
      onSaved?.(id);
    } catch (error) {
      this.saveError = messageOf(error);
    } finally {
      this.saving = false;
    }
  }
}
