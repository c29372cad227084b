#!/usr/bin/env bash
# End-to-end tests of the run screen: WebKitWebDriver drives the real window, which deploys,
# cancels and rolls back on the test bed's two docker engines through its sshd.
set -euo pipefail
suite=run
. "$(dirname "$0")/window.bash"
for name in KV_SSH_HOST KV_SSH_PORT KV_SSH_USER KV_SSH_PASSWORD KV_SSH_KEY KV_LOCAL_DOCKER_HOST \
            KV_SERVER_DOCKER_HOST KV_DOCKER_BIN KV_BASE_IMAGE; do
  if [ -z "${!name:-}" ]; then
    if [ -n "${CI:-}" ]; then
      echo "run e2e: $name is not set (start the test bed)" >&2
      exit 1
    fi
    echo "run e2e: skipped, the test bed is not running ($name)"
    exit 0
  fi
done
exec python3 "$top/tests/e2e/run.py" "$app"
