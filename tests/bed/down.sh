#!/usr/bin/env bash
# Stops the test bed pieces in reverse order.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export KV_BED_DIR=${KV_BED_DIR:-/tmp/kestravine-bed}
# A test that died may have left its lossy link (namespace, veth pair, second sshd) behind.
bash "$here/lossy_link.sh" stop || true
for piece in $(tac "$here/order.txt"); do
  [ -f "$here/$piece.sh" ] || continue
  bash "$here/$piece.sh" stop || true
done
