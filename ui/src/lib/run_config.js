// What the run screen sends: the SSH settings of one run and the deploy
// request, built from the stored records and the password typed for the run.

/** @import { ComposeInfo, ComposeProfile, DeployConfig, Deployment, ImageInfo, Server, SshRuntime } from './records.js' */

/**
 * "key" when no server is loaded or its record names no method.
 * @param {Server | null} server
 * @returns {string}
 */
export function authMethodOf(server) {
  return server?.sshConfig?.authMethod || 'key';
}

/**
 * The engine takes every method but "password" for key authentication, so
 * only a password server waits for a password.
 * @param {string} method
 * @param {string} password
 */
export function authReady(method, password) {
  return method !== 'password' || password.trim() !== '';
}

/**
 * The password travels exactly as typed, spaces included, and only for a
 * password server; the key path only for the others. Neither is stored.
 * @param {Server} server
 * @param {string} password
 * @returns {SshRuntime}
 */
export function sshRuntime(server, password) {
  const ssh = server.sshConfig;
  const method = authMethodOf(server);
  const usesPassword = method === 'password';
  return {
    host: ssh.host,
    username: ssh.username,
    port: ssh.port || 22,
    privateKeyPath: usesPassword ? null : (ssh.privateKeyPath ?? null),
    password: usesPassword ? password : null,
    authMethod: method,
  };
}

/**
 * `selectedImages` are the ticked ImageInfo records, whole, in compose-file order.
 * @param {{ deployment: Deployment, profile: ComposeProfile, server: Server, composeInfo: ComposeInfo,
 *   selectedImages: ImageInfo[], compress: boolean, password: string }} run
 * @returns {DeployConfig}
 */
export function deployConfig({ deployment, profile, server, composeInfo, selectedImages, compress, password }) {
  return {
    deploymentId: deployment.id,
    composePath: composeInfo.path,
    envFilePath: profile.envFilePath ?? null,
    selectedImages,
    remotePath: deployment.remotePath,
    buildOptions: deployment.buildOptions ?? null,
    compress,
    sshConfig: sshRuntime(server, password),
  };
}
