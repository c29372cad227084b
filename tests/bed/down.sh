#!/usr/bin/env bash
# Stops the test bed pieces in reverse order.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export KV_BED_DIR=${KV_BED_DIR:-/tmp/kestravine-bed}
for piece in $(tac "$here/order.txt"); do
  [ -f "$here/$piece.sh" ] || continue
  bash "$here/$piece.sh" stop || true
done
