#!/usr/bin/env bash
# Starts the pieces of the test bed that order.txt names, in its order (each NAME.sh beside this
# script takes start|stop; the tests that need a lossy link start their own),
# and collects the variables they export into $KV_BED_DIR/env.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export KV_BED_DIR=${KV_BED_DIR:-/tmp/kestravine-bed}
mkdir -p "$KV_BED_DIR"
: > "$KV_BED_DIR/env"
for piece in $(cat "$here/order.txt"); do
  [ -f "$here/$piece.sh" ] || continue
  echo "test bed: starting $piece"
  bash "$here/$piece.sh" start
done
