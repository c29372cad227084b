import { fill, plural } from './fill.js';

export default {
  common: {
    save: 'Save',
    saving: 'Saving…',
    saveChanges: 'Save changes',
    cancel: 'Cancel',
    close: 'Close',
    edit: 'Edit',
    delete: 'Delete',
    select: 'Choose',
    use: 'Use',
    list: 'Back to list',
    name: 'Name',
    server: 'Server',
    noServer: 'No server',
    noCompose: 'No Compose',
    defaultValue: 'default',
    startGuide: 'Start guided setup',
    imageCount: plural('n', '{n} image', '{n} images'),
  },

  nav: {
    dashboard: 'Dashboard',
    servers: 'Servers',
    compose: 'Compose',
    deployments: 'Deployments',
    history: 'History',
    guide: 'Guide',
    settings: 'Settings',
    deploying: 'Deploying',
  },

  guide: {
    sub: 'Everything from the first setup to deploying, rolling back and fixing problems, in one place.',
    toc: 'Contents',

    intro: {
      title: 'What Kestravine does',
      body: 'Kestravine ships the docker-compose project on your machine to your own server over SSH. No registry, no CI. Only the images built for the run, the compose file and its .env reach the server.',
      flowTitle: 'The flow at a glance',
      p1: {
        title: 'No registry needed',
        body: 'Images are packed with docker save and travel through the SSH channel straight into docker load on the server.',
      },
      p2: {
        title: 'Only two files reach the server',
        body: 'Only docker-compose.yml and .env are uploaded to the remote path. Your source code and every other file stay on your machine.',
      },
      p3: {
        title: 'Always reversible',
        body: 'Every successful deployment stays on the server as a version tag and can be rolled back in one click from the history.',
      },
    },

    req: {
      title: 'What you need',
      desc: 'What your machine and the server need before the first deployment.',
      localTitle: 'Your machine (where this app runs)',
      local1: 'Docker Desktop — used for building and docker save; it must be running before you deploy',
      local2: 'A project folder with the compose file and, if needed, a .env file',
      local3: 'An SSH key or a password for the server',
      serverTitle: 'The server (deploy target)',
      server1: 'Docker Engine with Docker Compose v2',
      server2: 'An SSH account that can run docker without sudo',
      server3: 'A directory for the compose file and .env — created on deploy if it is missing',
      noneTitle: 'What you do NOT need',
      none: 'No container registry, no CI/CD pipeline, no agent on the server and no extra open port. The SSH port is enough.',
    },

    compose: {
      title: 'Writing your docker-compose file',
      desc: 'Knowing how your compose file is read and what is sent to the server keeps deployments free of surprises.',
      kindsTitle: 'Services come in two kinds',
      kinds: {
        build: {
          title: 'Services with build',
          body: 'Built on your machine and shipped to the server. They carry the BUILD badge on the run screen. Without an image of their own they are named {folder}-{service}:latest.',
        },
        pull: {
          title: 'Services with only an image',
          body: 'Public images such as postgres or redis. They are never transferred: the server pulls them itself. Leaving them selected on the run screen changes nothing.',
        },
      },
      filesTitle: 'Files that reach the server',
      filesDesc: 'Only two files are transferred: the compose file and .env. Any other local file your compose file refers to does not exist on the server.',
      filesGo: 'Transferred',
      filesNo: 'Not transferred (typical examples)',
      rulesTitle: 'So, the rules',
      rules: {
        mounts: {
          title: "Don't bind-mount local config files",
          body: 'Files such as ./nginx.conf never reach the server, and mounting a path that does not exist there creates an empty folder. Build configuration into the image instead.',
        },
        interp: {
          title: 'No variables in image or build',
          body: 'Variables such as ${TAG} are not expanded when the compose file is read. Write image names and build paths out in full.',
        },
        devMount: {
          title: 'Leave out development source mounts',
          body: 'Mounts like ./src:/app are for local development. On the server an empty folder would hide the code inside the image.',
        },
        imageName: {
          title: 'Give build services an image name',
          body: 'An explicit name such as image: myapp-web keeps the version tags on the server and the history easy to read.',
        },
        volumes: {
          title: 'Keep data in named volumes',
          body: 'Put databases and other data in named volumes, so they survive containers being replaced by deployments and rollbacks.',
        },
        healthcheck: {
          title: 'Define a healthcheck',
          body: 'The health check step reads it and catches unhealthy containers.',
        },
        restart: {
          title: 'Prefer restart: unless-stopped',
          body: 'Containers come back after a crash or a server reboot.',
        },
      },
      sampleTitle: 'A compose file like this is all you need',
      sampleLocalLabel: 'docker-compose.yml on your machine',
      sampleServerLabel: 'docker-compose.yml as uploaded to the server',
      sampleNote: 'The web service loses its build entry and is pinned to the version tag of the run; every other setting stays as it was. The db service is unchanged and pulled by the server. On the server, the compose project is named after the compose file\'s folder, lower-cased: MyApp/docker-compose.yml → myapp.',
    },

    env: {
      title: 'How .env works',
      desc: 'When .env is read, where it goes, and what it does and does not do.',
      stagesTitle: 'The three moments .env matters',
      stages: {
        build: {
          title: 'Local build',
          body: 'docker compose build reads the .env next to the compose file for substitution. When the deployment has build options, the app builds with docker buildx directly, which does not read .env: put the values the build needs into the deployment\'s Build Args.',
        },
        transfer: {
          title: 'Transfer',
          body: 'The env file of the Compose profile, or else the .env next to the compose file, is uploaded to the remote path as .env. When there is no such file, nothing is uploaded.',
        },
        run: {
          title: 'Run on the server',
          body: 'docker compose up -d uses that .env to substitute variables in the compose file. Only what env_file or environment names gets into a container.',
        },
      },
      usesTitle: 'Substitution is not injection',
      usesDesc: 'The same .env does different things depending on how the compose file uses it.',
      usesCol1: 'How you write it',
      usesCol2: 'What it does',
      uses: {
        interp: {
          name: 'Substitution',
          snippet: "ports: ['${PORT}:3000']",
          desc: 'Replaces ${PORT} inside the compose file with the value from .env. Nothing is passed to the container.',
        },
        inject: {
          name: 'Inject the whole file',
          snippet: 'env_file: .env',
          desc: 'Every key of .env becomes an environment variable in the container.',
        },
        injectPick: {
          name: 'Inject chosen keys',
          snippet: 'environment: { DATABASE_URL: ${DATABASE_URL} }',
          desc: 'Takes only the keys you list from .env into the container.',
        },
        buildArg: {
          name: 'Values for the build',
          snippet: 'Build Args: NODE_ENV=production',
          desc: 'Values needed while the image is built go into the deployment\'s build options as Build Args.',
        },
      },
      sampleLabel: 'Example .env',
      gotchasTitle: 'Common traps',
      gotchas: {
        single: {
          title: 'Only one .env travels',
          body: 'Other files such as .env.production stay behind. The server always gets exactly one file, named .env.',
        },
        prodEnv: {
          title: 'Production values through the profile',
          body: 'Choose a production env file in the Compose profile and it lands on the server as .env. Your local .env can stay as it is.',
        },
        notAuto: {
          title: 'Being in .env is not enough',
          body: 'A value reaches a container only when env_file or environment passes it on.',
        },
        missing: {
          title: 'Missing keys become empty',
          body: 'A ${KEY} that .env does not define expands to an empty string. Check key names for typos.',
        },
      },
    },

    setup: {
      title: 'Setting up the app',
      desc: 'Register three things in turn — a server, a Compose profile and a deployment — and you are ready.',
      s1Title: '1. Add a server',
      s1Desc: 'Save the SSH details of the server you deploy to.',
      s1Open: 'Open Servers',
      server: {
        host: { name: 'Host', desc: 'The server\'s IP address or domain name.' },
        user: { name: 'User', desc: 'The SSH account. It must be able to run docker without sudo.' },
        port: { name: 'Port', desc: 'The SSH port, 22 by default.' },
        auth: { name: 'Authentication', desc: 'SSH key or password. The password is typed when you deploy and never stored.' },
        key: { name: 'Private key', desc: 'When left empty, ~/.ssh/id_ed25519 and then ~/.ssh/id_rsa are used. Keys with a passphrase are not supported.' },
        test: { name: 'Connection test', desc: 'Checks the SSH login and docker on the server.' },
      },
      s2Title: '2. Add a Compose profile',
      s2Desc: 'Register the compose file you deploy as a profile.',
      s2Open: 'Open Compose',
      compose: {
        file: { name: 'Compose file', desc: 'The docker-compose.yml to deploy.' },
        env: { name: 'Env file', desc: 'Optional. When chosen, this file is uploaded as .env; otherwise the .env next to the compose file is.' },
        project: { name: 'Project name', desc: 'The name of the compose file\'s folder, lower-cased, becomes the compose project name on the server.' },
      },
      s3Title: '3. Create a deployment',
      s3Desc: 'Pair a server with a profile and choose where on the server it goes.',
      s3Open: 'Open Deployments',
      deployment: {
        name: { name: 'Name', desc: 'Shown in the lists and the history.' },
        path: { name: 'Remote path', desc: 'The directory on the server for the compose file and .env. Created if it is missing.' },
        platform: { name: 'Target platform', desc: 'Optional. Builds for the server\'s CPU architecture, for example linux/amd64.' },
        args: { name: 'Build Args', desc: 'KEY=VALUE values passed to the build, one per line.' },
        secrets: { name: 'Build Secrets', desc: 'Files or environment variables passed as BuildKit secrets. They do not end up in the image.' },
      },
      wizardTitle: 'First time?',
      wizardDesc: 'The setup wizard walks you through all three steps, one screen at a time.',
    },

    pipeline: {
      title: 'What a deploy actually does',
      desc: 'Starting a deployment runs these six steps in order.',
      build: {
        title: 'Build images',
        body: 'Builds, on your machine, the selected services that have a build section — with docker buildx when build options are set.',
      },
      transferImages: {
        title: 'Transfer images',
        body: 'Streams each built image through the SSH channel into docker load on the server, then gives it its version tag.',
      },
      transferConfig: {
        title: 'Transfer compose + .env',
        body: 'Uploads the compose file, with its build sections removed and its images pinned to their version tags, and the .env to the remote path.',
      },
      runCompose: {
        title: 'Run on the server',
        body: 'Takes the old stack down and brings the new one up.',
      },
      health: {
        title: 'Health check',
        body: 'Fails when a container is exited, dead, restarting or unhealthy. Containers that are still starting get more time.',
      },
      done: {
        title: 'Done · recorded',
        body: 'The version is recorded in the history, ready for a later rollback.',
      },
      cancelTitle: 'Stopping midway',
      cancel: 'Cancelling stops the local build process, and the run stops at its next check. A run stopped before the compose transfer leaves the stack running on the server untouched.',
    },

    run: {
      title: 'Running a deployment',
      desc: 'On the run screen you choose the images, start the deployment and watch it run.',
      r1: {
        title: 'Choosing images',
        body: 'Only ticked services with the BUILD badge are built and shipped. Every other service is pulled by the server, whatever its checkbox says.',
      },
      r2: {
        title: 'Compression',
        body: 'On by default, and it saves the most on slow links. Turn it off when the server\'s CPU is the bottleneck.',
      },
      r3: {
        title: 'Password authentication',
        body: 'For servers that use a password, you type it on the run screen. It is not stored.',
      },
      r4: {
        title: 'Progress and logs',
        body: 'Step statuses and raw output stream live. A failed run shows the step that failed.',
      },
    },

    rollback: {
      title: 'Versions and rollback',
      desc: 'Every successful deployment becomes a version you can go back to.',
      r1: {
        title: 'Version tags',
        body: 'Images get a version tag of the form kestravine-<time stamp>. After a successful deployment the three newest versions of each image stay on the server.',
      },
      r2: {
        title: 'History',
        body: 'The ten most recent versions of each deployment are kept, each with its compose file and image tags.',
      },
      r3: {
        title: 'Rolling back',
        body: 'No build and no transfer: the version\'s compose file is restored and the stack restarted with the images already on the server.',
      },
      warnTitle: 'What rollback cannot undo',
      warn: 'The .env is not restored, changes made outside the containers (such as data in volumes) are not undone, and versions whose images were pruned cannot be restored.',
    },

    security: {
      title: 'Security and stored data',
      desc: 'What is stored where, and what never is.',
      s1: {
        title: 'Passwords are never stored',
        body: 'They stay in memory only while a run needs them, and never reach a file or a backup.',
      },
      s2: {
        title: '.env is plain text on the server',
        body: 'The .env in the remote path is a plain-text file. Look after the server account and the file\'s permissions.',
      },
      s3: {
        title: 'Settings are local JSON files',
        body: 'Servers, profiles and deployments are saved as JSON in the app\'s data folder on this machine (~/Library/Application Support/com.kestravine.app). They hold file paths, never the contents of your .env.',
      },
      s4: {
        title: 'Backup and migration',
        body: 'On the settings page you can export all settings to one JSON file and import it as-is on another machine.',
      },
      open: 'Open Settings',
    },

    trouble: {
      title: 'When something breaks',
      desc: 'Common problems and how to solve them.',
      envMissing: {
        q: 'My app cannot read its .env values (env vars are empty)',
        a: 'Check that the compose file has env_file: .env or an environment entry; being in .env alone does not put a value into a container.\nAlso check that the remote path holds a .env: the log line “✓ .env file transferred” shows that it travelled.',
      },
      envFile: {
        q: 'The server fails with “env file ... not found”',
        a: 'Only one env file travels, and on the server it is always named .env.\nIf env_file names another file such as .env.production, change it to .env and choose the production file as the env file of the Compose profile.',
      },
      mount: {
        q: 'I mounted a config file and got an empty folder on the server',
        a: 'Local files are not transferred. When a mounted path does not exist on the server, docker creates an empty directory there.\nCOPY the config file into the image in your Dockerfile instead.',
      },
      interp: {
        q: 'My image name literally contains ${TAG}',
        a: 'Variables in image and build entries are not expanded.\nWrite the image name out in full; every deployment adds its own version tag.',
      },
      docker: {
        q: 'The server says “docker: command not found”',
        a: 'Docker is missing on the server, it is not on the PATH of non-interactive SSH sessions, or the account is not in the docker group.\nThe connection test on the Servers page checks that docker can be found in an SSH session. For the group, add the account to the docker group and log in again.',
      },
      key: {
        q: 'SSH key authentication fails',
        a: 'Check the key path, its permissions (chmod 600) and the server\'s ~/.ssh/authorized_keys.\nKeys with a passphrase are not supported: use a key without one, or password authentication.',
      },
      platform: {
        q: 'Containers die with “exec format error”',
        a: 'Your machine and the server have different CPU architectures (an Apple Silicon Mac and an x86 server, for example).\nSet the deployment\'s target platform in its build options to the server\'s, for example linux/amd64.',
      },
      health: {
        q: 'The health check fails with “unhealthy container”',
        a: 'Find the failing service in the log and look for the cause with docker compose logs on the server.\nIf you need to, roll back to an earlier version from the history.',
      },
      slow: {
        q: 'Image transfer is very slow',
        a: 'Turn on transfer compression on the run screen.\nSmaller images (multi-stage builds, alpine or slim base images) transfer faster.',
      },
      psjson: {
        q: 'It says “status check skipped (ps --format json unsupported)”',
        a: 'The server\'s Docker Compose is too old to report container status as JSON. The deployment itself completed.\nUpdate Docker Compose to a recent v2 to get the health check.',
      },
      cancel: {
        q: 'What happens to the server if I cancel?',
        a: 'Cancelling stops the local build and the transfer. Before the compose transfer, the stack running on the server is left untouched.\nImages already transferred stay on the server, but the stack does not use them.',
      },
    },

    cta: {
      title: 'Ready to deploy',
      desc: 'With a compose file and a .env in hand, it is three steps: Server → Compose → Deployment.',
    },
  },

  samples: {
    compose: {
      imageName: 'a name keeps the version tags tidy',
      built: 'built on your machine and shipped',
      pulled: 'pulled by the server itself',
    },
    env: {
      destination: 'lands on the server as <remote-path>/.env',
    },
  },
  dashboard: {
    sub: fill('{servers} servers · {deployments} deployments'),
    welcomeTitle: 'Welcome to Kestravine',
    welcomeDescL1: 'Deploy the docker-compose project on your machine straight to your own server over SSH.',
    welcomeDescL2: 'Choose a server, a compose file and a remote path, and you are ready.',
    statDeployments: 'Deployments',
    statServers: 'Servers',
    statRecent: 'Last deployment',
    noRecord: 'No history',
    quickDeploy: 'Quick deploy',
    viewAll: 'View all',
    serverUnset: 'No server set',
    neverDeployed: 'Not deployed yet',
    noDeployTitle: 'No deployments yet',
    noDeployDesc: 'Pair a server with a Compose profile to create your first deployment.',
    recentActivity: 'Recent activity',
    allHistory: 'All history',
    deployedPill: 'Deployed',
  },

  servers: {
    sub: 'SSH connections to the servers you deploy to.',
    new: 'Add server',
    newConn: 'New server',
    editTitle: 'Edit server',
    emptyTitle: 'No servers yet',
    emptyDesc: 'Add the SSH details of a server to deploy to. Passwords are never stored.',
    deleteConfirm: fill('Delete server "{name}"?'),
    deleteTitle: 'Delete server',
  },

  serverEditor: {
    namePlaceholder: 'e.g. Production server',
    host: 'Host',
    user: 'User',
    port: 'Port',
    portRange: 'The port must be a whole number from 1 to 65535.',
    authMethod: 'Authentication',
    sshKey: 'SSH key',
    password: 'Password',
    privateKey: 'Private key',
    defaultKey: '~/.ssh/id_ed25519 (default)',
    testPwLabel: 'Password (for test · not saved)',
    testPwPlaceholder: 'Used only for the connection test',
    pwHint: "The password isn't saved; you enter it when deploying.",
    testing: 'Testing…',
    test: 'Test connection',
  },

  compose: {
    sub: 'Your docker-compose files, each with its .env file, kept as profiles.',
    new: 'Add profile',
    newProfileTitle: 'New Compose profile',
    editTitle: 'Edit Compose profile',
    emptyTitle: 'No Compose profiles yet',
    emptyDesc: 'Choose a docker-compose file to add it as a profile. A .env file is optional.',
    deleteConfirm: fill('Delete Compose profile "{name}"?'),
    deleteTitle: 'Delete Compose profile',
  },

  composeEditor: {
    namePlaceholder: 'e.g. my-app',
    file: 'Compose file',
    noFile: 'No file selected',
    envFile: 'Env file (optional)',
    defaultEnv: 'Default .env',
  },

  deployments: {
    sub: 'Each deployment pairs a server and a Compose profile with a remote path.',
    new: 'New deployment',
    createNew: 'Create deployment',
    editTitle: 'Edit deployment',
    editorSub: 'Choose which Compose goes to which server, and where.',
    emptyTitle: 'No deployments yet',
    emptyDesc: 'Choose a server and a Compose profile to create your first deployment.',
    emptyDescSetup: 'A deployment needs a server and a Compose profile first. The guided setup walks you through both.',
    run: 'Deploy',
    deleteConfirm: fill('Delete deployment "{name}"?'),
    deleteTitle: 'Delete deployment',
  },

  deploymentEditor: {
    name: 'Deployment name',
    namePlaceholder: 'e.g. my-app production',
    selectServer: '— Select server —',
    composeProfile: 'Compose profile',
    selectCompose: '— Select Compose —',
    remotePath: 'Remote path',
    buildOptions: 'Build options',
    buildOptionsHint: 'Optional · platform · build-args · secrets',
    platform: 'Target platform',
    buildArgs: 'Build Args — KEY=VALUE, one per line',
    buildSecrets: 'Build Secrets — id=foo,src=path or id=foo,env=NAME',
    create: 'Create deployment',
  },

  wizard: {
    title: 'Set up your first deployment',
    sub: 'Three steps: server → Compose → deployment.',
    stepServer: 'Server',
    stepCompose: 'Compose',
    stepDeploy: 'Deployment',
    stepsLabel: 'Setup steps',
    s1Title: 'Choose the server to deploy to',
    s1Desc: 'The server reached over SSH. Pick one you have saved or add a new one.',
    pickServer: 'Use a saved server',
    orNewServer: 'or add a new server',
    s2Title: 'Choose the compose file',
    s2Desc: 'The docker-compose file to deploy, optionally with a .env file.',
    pickCompose: 'Use a saved Compose profile',
    orNewCompose: 'or add a new profile',
    s3Title: 'Create the deployment',
    s3Desc: 'Give it a name and a remote path; the run screen opens right after.',
  },

  deploy: {
    deployList: 'Deployments',
    title: 'Run deployment',
    selectTitle: 'Choose a deployment',
    selectDesc: 'Pick the deployment to run from the deployment list.',
    toDeployList: 'Go to deployments',
    auth: 'Authentication',
    pwLabel: 'Password (not saved)',
    pwPlaceholder: 'SSH password for the server',
    selectImages: 'Choose images',
    noImages: 'No images found in the compose file.',
    deployHeading: 'Deploy',
    compress: 'Compress transfer (gzip) — faster on slow connections',
    deployBtn: 'Start deployment',
    deploying: 'Deploying…',
    deploySuccess: '✅ Deployment complete',
    deployFail: '❌ Deployment failed',
    history: 'History',
    rollback: 'Roll back',
    rollingBack: 'Rolling back…',
    rollbackSuccess: '✅ Rollback complete',
    rollbackFail: '❌ Rollback failed',
    progress: 'Progress',
    log: 'Log',
    clearLog: 'Clear log',
    composeFailed: 'The compose file could not be analysed, so there are no images to show.',
    toComposeEditor: 'Edit the Compose profile',
    failedAt: fill('Stopped at {step}: {message}'),
    failedNoStep: fill('The run stopped: {message}'),
    steps: {
      start: 'Starting',
      build: 'Build images',
      'transfer-images': 'Transfer images',
      'transfer-config': 'Transfer config',
      'run-compose': 'Run on server',
      health: 'Health check',
      done: 'Complete',
    },
  },

  history: {
    sub: 'Recent versions of all deployments. Open one to roll back from its run screen.',
    emptyTitle: 'No history yet',
    emptyDesc: 'Each successful deployment is recorded here as a version.',
  },

  update: {
    available: fill('A new version v{version} is ready'),
    installNow: fill('Update to v{version} & restart'),
    downloading: fill('Downloading… {percent}%'),
    downloadingUnknown: 'Downloading…',
    installing: 'Installing… restarting soon',
    failed: 'Update failed. Please try again.',
    retry: 'Retry',
    dismiss: 'Dismiss',
  },

  settings: {
    sub: 'Display language, settings backup and app version.',
    language: 'Language',
    languageDesc: 'Choose the language the app is shown in.',
    backupTitle: 'Settings backup',
    backupDesc: 'Export your servers, Compose profiles, and deployment setup as a single JSON, or load it as-is on another machine. (Passwords are never stored or backed up.)',
    export: 'Export',
    import: 'Import',
    savedTo: fill('Saved: {path}'),
    exportFail: fill('Export failed: {error}'),
    importConfirm: 'This replaces all saved settings with the contents of this file. Continue?',
    importTitle: 'Import settings',
    importDone: 'Import complete',
    importFail: fill('Import failed: {error}'),
    versionTitle: 'Version',
    versionDesc: 'When a new version comes out, you can install it right here.',
    current: 'Current',
    latest: 'Latest',
    checking: 'checking…',
    upToDate: 'up to date',
    checkFailed: "couldn't check for updates",
    updateAvailable: 'new',
    check: 'Check for updates',
  },
};
