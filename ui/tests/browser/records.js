// Recorded command results for the stand-in bridge.
const HOUR = 3_600_000;

export function servers() {
  return [
    { id: 'srv-1', name: 'Production', host: '10.0.0.4', username: 'deploy' },
    { id: 'srv-2', name: 'Staging', host: 'staging.example.net', username: 'root' },
  ];
}

export function compose() {
  return [
    { id: 'cmp-1', name: 'Web stack', composePath: '/srv/web/docker-compose.yml', envFilePath: null },
  ];
}

const names = ['shop-web', 'shop-api', 'billing', 'search', 'mailer', 'reports', 'archive'];

export function deployments(count = 7) {
  return names.slice(0, count).map((name, index) => ({
    id: `dep-${index + 1}`,
    name,
    composeProfileId: 'cmp-1',
    serverConfigId: index === 2 ? 'srv-gone' : index % 2 === 0 ? 'srv-1' : 'srv-2',
    remotePath: `/opt/${name}`,
  }));
}

function entry(deploymentId, version, createdAtMs, images = 1) {
  return {
    id: `hist-${deploymentId}-${version}`,
    deploymentId,
    version: String(version),
    createdAtMs,
    remotePath: `/opt/${deploymentId}`,
    project: 'app',
    composeYaml: 'services: {}\n',
    images: Array.from({ length: images }, (_, i) => ({ service: `svc${i}`, image: `app:${version}` })),
  };
}

// Histories keyed by deployment id, newest first as the command returns them.
// dep-7's only version is older than the eight newest of all.
export function histories(now) {
  return {
    'dep-1': [entry('dep-1', 1765800000101, now - 5 * 60_000, 2), entry('dep-1', 1765800000102, now - 30 * HOUR)],
    'dep-2': [entry('dep-2', 1765800000201, now - 2 * HOUR, 1), entry('dep-2', 1765800000202, now - 3 * HOUR, 0)],
    'dep-3': [entry('dep-3', 1765800000301, now - 4 * HOUR, 3), entry('dep-3', 1765800000302, now - 5 * HOUR)],
    'dep-4': [entry('dep-4', 1765800000401, now - 6 * HOUR), entry('dep-4', 1765800000402, now - 7 * HOUR)],
    'dep-5': [],
    'dep-6': [],
    'dep-7': [entry('dep-7', 1765800000701, now - 40 * 24 * HOUR)],
  };
}
