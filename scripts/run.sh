#!/usr/bin/env bash
# Installs what is missing, builds and starts Kestravine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/deps.sh build
if [ -f ui/package.json ]; then (cd ui && npm ci --no-audit --no-fund); fi
scripts/build.sh "$top/build"
if [ -x build/src/shell/kestravine ]; then
  exec build/src/shell/kestravine "$@"
fi
# Without the desktop shell the commands are reachable through the headless runner.
exec build/src/commands/kestravine-invoke "${@:-servers_list}"
