#!/usr/bin/env bash
# Peak memory of a deploy whose server prints without end: the bed's sshd with a fake server
# docker whose "compose down" writes SIZE bytes to standard output and as many to standard
# error, deployed through the headless runner. Prints, per size, the runner's peak resident
# memory, the bytes of events it wrote and the largest single event.
#
#   bash bench/output_flood.sh [SIZE_MIB...]      (default: 16 256 1024)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
invoke=${KV_BUILD_DIR:-$top/build}/src/commands/kestravine-invoke
: "${KV_SSH_FAKE_BIN:?load the bed: set -a; . \$KV_BED_DIR/env; set +a}"
[ -x "$invoke" ] || { echo "build $invoke first" >&2; exit 1; }
sizes=${*:-16 256 1024}

work=$(mktemp -d)
fake=$KV_SSH_FAKE_BIN/docker
trap 'rm -rf "$work" "$fake"' EXIT
mkdir -p "$work/home" "$work/project"
printf 'services:\n  web:\n    image: web:1\n' > "$work/project/docker-compose.yml"

printf '%-10s %-14s %-16s %s\n' "MiB" "peak RSS MiB" "events MiB" "largest event KiB"
for size in $sizes; do
  cat > "$fake" <<SCRIPT
#!/bin/sh
case "\$*" in
  "compose down")
    head -c $((size << 20)) /dev/zero | tr '\\0' o
    head -c $((size << 20)) /dev/zero | tr '\\0' e >&2 ;;
  "compose ps --format json") echo '{"Service":"web","State":"running"}' ;;
esac
exit 0
SCRIPT
  chmod 755 "$fake"
  args=$(printf '{"config":{"deploymentId":"dep-flood","composePath":"%s","selectedImages":[],"remotePath":"kv-flood","compress":false,"sshConfig":{"host":"%s","port":%s,"username":"%s","privateKeyPath":"%s"}}}' \
    "$work/project/docker-compose.yml" "$KV_SSH_HOST" "$KV_SSH_PORT" "$KV_SSH_USER" "$KV_SSH_KEY")
  HOME=$work/home /usr/bin/time -f '%M' -o "$work/rss" "$invoke" deploy "$args" > "$work/out" 2> "$work/events"
  grep -q '"success":true' "$work/out" || { echo "deploy failed: $(cat "$work/out")" >&2; exit 1; }
  rss_kib=$(tail -n 1 "$work/rss")
  events=$(stat -c %s "$work/events")
  largest=$(LC_ALL=C awk '{ if (length($0) > max) max = length($0) } END { print max }' "$work/events")
  printf '%-10s %-14s %-16s %s\n' "$size" "$((rss_kib / 1024))" "$((events >> 20))" "$((largest >> 10))"
done
