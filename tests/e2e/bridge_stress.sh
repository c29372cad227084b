#!/usr/bin/env bash
# The real window under a load of bridge calls: slow calls answered long after the page's script
# context went idle, events in between, calls whose page reloaded. The window runs under
# valgrind's memcheck, which sees a read of freed memory that would only crash the window now
# and then; the suite fails on any. Takes some five minutes.
set -euo pipefail
suite=bridge_stress
. "$(dirname "$0")/window.bash"
mkdir -p "$KV_E2E_OUT"
rm -f "$KV_E2E_OUT"/stress-memcheck-*.log
checked=$(mktemp -d)
trap 'rm -rf "$checked"' EXIT
cat >"$checked/kestravine" <<WRAP
#!/bin/sh
exec valgrind --tool=memcheck --error-limit=no --num-callers=40 --smc-check=all-non-file \
  --log-file="$KV_E2E_OUT/stress-memcheck-%p.log" "$app" "\$@"
WRAP
chmod +x "$checked/kestravine"
KV_MEMCHECK_LOGS="$KV_E2E_OUT/stress-memcheck-" python3 "$top/tests/e2e/bridge_stress.py" "$checked/kestravine"
