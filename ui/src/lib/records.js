// The shapes of the records the page passes around, as the native commands
// hand them over and take them back. Types only; the empty export makes this a
// module, so that other files can import the types by name.
export {};

/**
 * A server as the list command gives it.
 * @typedef {object} ServerSummary
 * @property {string} id
 * @property {string} name
 * @property {string} host
 * @property {string} username
 */

/**
 * How a stored server is reached. Every method but "password" means a key.
 * @typedef {object} SshConfig
 * @property {string} host
 * @property {string} username
 * @property {number} [port]
 * @property {string | null} [privateKeyPath]
 * @property {string} [authMethod]
 */

/**
 * @typedef {object} Server
 * @property {string} id
 * @property {string} name
 * @property {SshConfig} sshConfig
 */

/**
 * The SSH settings of one run or connection test, the password as typed.
 * @typedef {object} SshRuntime
 * @property {string} host
 * @property {string} username
 * @property {number} port
 * @property {string | null} privateKeyPath
 * @property {string | null} password
 * @property {string} authMethod
 */

/**
 * @typedef {object} ComposeProfile
 * @property {string} id
 * @property {string} name
 * @property {string} composePath
 * @property {string | null} [envFilePath]
 */

/**
 * One deployable service of a compose file.
 * @typedef {object} ImageInfo
 * @property {string} service
 * @property {string} image
 * @property {boolean} hasDockerfile
 * @property {string} [buildContext]
 * @property {string} [dockerfile]
 */

/**
 * A compose file as the engine read it.
 * @typedef {object} ComposeInfo
 * @property {string} path
 * @property {string} content
 * @property {ImageInfo[]} images
 */

/** @typedef {{ key: string, value: string }} BuildArg */

/** @typedef {{ id: string, src?: string, env?: string }} BuildSecret */

/**
 * @typedef {object} BuildOptions
 * @property {BuildArg[]} buildArgs
 * @property {BuildSecret[]} buildSecrets
 * @property {string | null} platform
 */

/**
 * @typedef {object} Deployment
 * @property {string} id
 * @property {string} name
 * @property {string} composeProfileId
 * @property {string} serverConfigId
 * @property {string} remotePath
 * @property {BuildOptions | null} [buildOptions]
 */

/**
 * What the deploy command takes.
 * @typedef {object} DeployConfig
 * @property {string} deploymentId
 * @property {string} composePath
 * @property {string | null} envFilePath
 * @property {ImageInfo[]} selectedImages
 * @property {string} remotePath
 * @property {BuildOptions | null} buildOptions
 * @property {boolean} compress
 * @property {SshRuntime} sshConfig
 */

/**
 * What a deploy or rollback answers.
 * @typedef {{ success: boolean, error?: string }} RunResult
 */

/**
 * One version of a deployment that a rollback can return to.
 * @typedef {object} HistoryEntry
 * @property {string} id
 * @property {string} deploymentId
 * @property {string} version
 * @property {number} createdAtMs
 * @property {string} remotePath
 * @property {string} project
 * @property {string} composeYaml
 * @property {{ service: string, image: string }[]} images
 */

/** @typedef {HistoryEntry & { deploymentName: string }} RecentEntry */

/**
 * The payload of a deploy-step event; `detail` says why a step failed.
 * @typedef {{ step: string, status: string, detail?: string }} StepEvent
 */

/**
 * An update the latest check found, as the page shows it.
 * @typedef {{ latestVersion: string, updateLog?: string }} UpdateInfo
 */

/**
 * How far an update's download is; `contentLength` is null while unknown.
 * @typedef {{ downloaded: number, contentLength: number | null }} UpdateProgress
 */
