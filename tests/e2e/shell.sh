#!/usr/bin/env bash
# End-to-end tests of the desktop shell: WebKitWebDriver drives the real window under the test
# bed's X display.
set -euo pipefail
suite=shell
. "$(dirname "$0")/window.bash"
exec python3 "$top/tests/e2e/shell_e2e.py" "$app"
