#!/usr/bin/env bash
# The guide page in the real window: sections, the contents following the scroll, a contents
# press, the narrow layout and a start button, under the test bed's X display.
set -euo pipefail
suite=guide
. "$(dirname "$0")/window.bash"
exec python3 "$top/tests/e2e/guide.py" "$app"
