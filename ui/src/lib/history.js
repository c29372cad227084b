import { historyList } from './commands.js';

/** @import { Deployment, RecentEntry } from './records.js' */

/**
 * The newest entries of every deployment's history, each tagged with its
 * deployment's name. A history that cannot be read adds nothing.
 * @param {Pick<Deployment, 'id' | 'name'>[]} deployments
 * @param {number} [limit]
 * @returns {Promise<RecentEntry[]>}
 */
export async function loadRecentHistory(deployments, limit = 8) {
  const lists = await Promise.all(
    deployments.map((deployment) =>
      historyList(deployment.id).then(
        (entries) => entries.map((entry) => ({ ...entry, deploymentName: deployment.name })),
        () => [],
      ),
    ),
  );
  // Array.prototype.sort is stable, so equal times keep the deployments' order.
  return lists.flat().sort((a, b) => (Number(b.createdAtMs) || 0) - (Number(a.createdAtMs) || 0)).slice(0, limit);
}

/**
 * "#" and the last six characters of a version.
 * @type {(version: string | null | undefined) => string}
 */
export const shortVersion = (version) => `#${String(version ?? '').slice(-6)}`;
