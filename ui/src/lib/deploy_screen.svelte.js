import { messageOf } from './bridge.js';
import { deploymentLoad, composeLoad, loadComposeByPath, parseCompose, serverLoad, historyList } from './commands.js';

/** @import { ComposeInfo, ComposeProfile, Deployment, HistoryEntry, Server } from './records.js' */

// The records of the one deployment the run screen shows. Loads of two
// deployments opened in quick succession overlap; every answer is applied only
// while its load is still the latest, so the screen never mixes the records
// of two deployments, whatever order the answers arrive in.
export class DeployScreen {
  id = $state('');
  /** @type {Deployment | null} */
  deployment = $state.raw(null);
  /** @type {ComposeProfile | null} */
  profile = $state.raw(null);
  /** @type {Server | null} */
  server = $state.raw(null);
  /** @type {ComposeInfo | null} */
  composeInfo = $state.raw(null);
  // Why the compose file offers nothing to run: the analysis's message, "" while none.
  composeError = $state('');
  /**
   * One flag per offered image, by its position in composeInfo.images.
   * @type {boolean[]}
   */
  selected = $state([]);
  password = $state('');
  /** @type {HistoryEntry[]} */
  history = $state.raw([]);
  // True from the start of a load until it ends, however it ends.
  loading = $state(false);

  #load = 0;
  #historyCall = 0;

  selectedImages = $derived(this.composeInfo?.images.filter((_, index) => this.selected[index]) ?? []);

  /**
   * Calls run one after another; a null or rejected answer ends the load there,
   * leaving what came before on screen and the rest empty.
   * @param {string} id
   */
  async load(id) {
    const load = ++this.#load;
    this.id = id;
    this.deployment = null;
    this.profile = null;
    this.server = null;
    this.composeInfo = null;
    this.composeError = '';
    this.selected = [];
    this.password = '';
    this.history = [];
    if (!id) {
      this.loading = false;
      return;
    }
    this.loading = true;
    const current = () => load === this.#load;
    try {
      const deployment = await deploymentLoad(id);
      if (!current() || deployment == null) return;
      this.deployment = deployment;

      const profile = await composeLoad(deployment.composeProfileId);
      if (!current()) return;
      this.profile = profile;

      if (profile?.composePath) {
        const analysis = await this.#analyse(profile.composePath);
        if (!current()) return;
        if ('info' in analysis) {
          this.composeInfo = analysis.info;
          this.selected = analysis.info.images.map(() => true);
        } else {
          this.composeError = analysis.error;
        }
      }

      const server = await serverLoad(deployment.serverConfigId);
      if (!current()) return;
      this.server = server;

      await this.#fetchHistory(load, deployment.id);
    } catch {
      // A rejected call ends the load without a message.
    } finally {
      if (current()) this.loading = false;
    }
  }

  /**
   * The analysis of the profile's compose file, or the message that says why there is none:
   * the quiet load gives null for a file it cannot read or parse, and the strict one tells why.
   * @param {string} path
   * @returns {Promise<{ info: ComposeInfo } | { error: string }>}
   */
  async #analyse(path) {
    try {
      const info = (await loadComposeByPath(path)) ?? (await parseCompose(path));
      return { info };
    } catch (error) {
      return { error: messageOf(error) };
    }
  }

  // After every finished run, whatever deployment it was for.
  async reloadHistory() {
    if (this.deployment == null) {
      this.history = [];
      return;
    }
    try {
      await this.#fetchHistory(this.#load, this.deployment.id);
    } catch {
      // The list on screen stays as it was.
    }
  }

  /**
   * Only the last history call made for the current load may set the list.
   * @param {number} load
   * @param {string} deploymentId
   */
  async #fetchHistory(load, deploymentId) {
    const call = ++this.#historyCall;
    const entries = await historyList(deploymentId);
    if (load === this.#load && call === this.#historyCall) this.history = entries;
  }
}
