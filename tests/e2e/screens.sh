#!/usr/bin/env bash
# End-to-end tests of the record screens in the real window, against the real back end and the
# test bed's sshd (KV_SSH_*), with the native dialogs answered from a script.
set -euo pipefail
suite=screens
. "$(dirname "$0")/window.bash"
exec python3 "$top/tests/e2e/screens.py" "$app"
