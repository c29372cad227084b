#!/usr/bin/env bash
# Installs what is missing, builds everything (plus a sanitizer build), brings up the
# test bed (sshd, docker engines, X display) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

scripts/deps.sh build test
if [ -f ui/package.json ]; then (cd ui && npm ci --no-audit --no-fund); fi

scripts/build.sh "$top/build"
scripts/build.sh "$top/build-asan" -DKV_SANITIZE=ON -DKV_BUILD_SHELL=OFF

export KV_BED_DIR=${KV_BED_DIR:-/tmp/kestravine-bed}
tests/bed/up.sh
trap 'tests/bed/down.sh' EXIT
set -a; . "$KV_BED_DIR/env"; set +a
export KV_BED=1

status=0
scripts/check_style.sh build || status=1
ctest --test-dir build --output-on-failure -LE bed -j "$jobs" || status=1
ctest --test-dir build --output-on-failure -L bed || status=1
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -LE bed -j "$jobs" || status=1
if [ -f ui/package.json ]; then (cd ui && npm test) || status=1; fi
for suite in tests/e2e/*.sh; do
  [ -e "$suite" ] || continue
  bash "$suite" || status=1
done
exit $status
