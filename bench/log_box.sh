#!/usr/bin/env bash
# Log box benchmark: 100,000 build log lines through the real event path into the real window.
# Needs the app built and an X display (tests/bed/xvfb.sh); run by hand, never by CI.
#
#   DISPLAY=:N bench/log_box.sh [lines] [lines_per_second] [rounds]   (0 lines per second: unpaced)
set -euo pipefail
suite=log-box-bench
. "$(dirname "$0")/../tests/e2e/window.bash"
exec python3 "$top/bench/log_box_bench.py" "$app" "$@"
