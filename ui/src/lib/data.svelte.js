import { deploymentsList, serversList, composeList } from './commands.js';

/** @import { ComposeProfile, Deployment, ServerSummary } from './records.js' */

// The record lists, always fresh from the native side.
class DataStore {
  /** @type {Deployment[]} */
  deployments = $state([]);
  /** @type {ServerSummary[]} */
  servers = $state([]);
  /** @type {ComposeProfile[]} */
  compose = $state([]);
  loaded = $state(false);

  // All three lists or none: one rejection leaves every list as it was.
  // Overlapping refreshes each apply their own results; the last to finish wins.
  async refresh() {
    const [deployments, servers, compose] = await Promise.all([
      deploymentsList(),
      serversList(),
      composeList(),
    ]);
    this.deployments = deployments;
    this.servers = servers;
    this.compose = compose;
    this.loaded = true;
  }
}

export const dataStore = new DataStore();
