#!/usr/bin/env bash
# The real window under a load of bridge calls: slow calls answered long after the page's script
# context went idle, events in between, calls whose page reloaded. Takes about two minutes.
set -euo pipefail
suite=bridge_stress
. "$(dirname "$0")/window.bash"
exec python3 "$top/tests/e2e/bridge_stress.py" "$app"
