#!/usr/bin/env bash
# The settings page and the update road in the real window: a local HTTPS update server, builds
# of the program signed with a key pair made for the run, refused packages (among them an older
# signed one offered as a newer version, and an endless download), the installation and
# the restart into the new version; the settings export and import through scripted dialogs.
set -euo pipefail
suite=settings
. "$(dirname "$0")/window.bash"
export KV_BUILD_DIR=${KV_BUILD_DIR:-$top/build}
exec python3 "$top/tests/e2e/settings.py" "$app"
