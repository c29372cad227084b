#!/usr/bin/env bash
# A long and lossy link to the test bed's server for the transfer benchmark, as the internet
# between a user and a server can be: a network namespace of this bed's own with a second sshd
# (the bed sshd's configuration and keys), joined to this one by two tap devices, each on a VDE
# hub of its own, with a wirefilter between the hubs that delays every frame by DELAY ms and
# drops LOSS % of them, both ways. This kernel has no netem, so the delay and the loss are made
# in user space. The addresses come from 198.18.0.0/15, the range set aside for benchmarking,
# beside the shaped link's (bench/shaped_link.sh), and exist only on these taps.
#
#   bash bench/long_link.sh start DELAY LOSS   # prints "HOST PORT" of the far sshd
#   bash bench/long_link.sh stop
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../tests/bed/netns.sh"

bed=${KV_BED_DIR:-/tmp/kestravine-bed}
state=$bed/long-link
sshd_config=$bed/sshd/sshd_config
tag=$(netns_tag "$bed")
namespace=kvlong-$tag
outer=kvw${tag}o
inner=kvw${tag}i
subnet=$(( 16#${tag:0:2} ))
outer_address=198.18.$subnet.5
inner_address=198.18.$subnet.6

log() { echo "long link: $*" >&2; }

stop() {
  local pidfile
  for pidfile in "$state"/*.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  ip link del "$outer" 2>/dev/null || true
  ip netns del "$namespace" 2>/dev/null || true
  rm -rf "$state"
}

# Waits until the file PATH exists; exits the script when it does not within about 5 s.
wait_for() {
  for _ in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  log "$1 did not appear"
  exit 1
}

start() {
  local delay=$1 loss=$2
  [ -f "$sshd_config" ] || { log "the bed's sshd is not running ($sshd_config missing)"; exit 1; }
  command -v wirefilter > /dev/null || "$here/../scripts/deps.sh" bench
  stop
  mkdir -p "$state"
  ip netns add "$namespace"
  ip -n "$namespace" link set lo up
  vde_switch --hub --daemon --sock "$state/outer.sock" --pidfile "$state/outer.pid" --tap "$outer"
  ip netns exec "$namespace" vde_switch --hub --daemon --sock "$state/inner.sock" --pidfile "$state/inner.pid" \
    --tap "$inner"
  wait_for "$state/outer.pid"
  wait_for "$state/inner.pid"
  wirefilter --daemon --pidfile "$state/wirefilter.pid" --vde-plug "$state/outer.sock:$state/inner.sock" \
    --delay "$delay" --loss "$loss"
  wait_for "$state/wirefilter.pid"
  ip addr add "$outer_address/30" dev "$outer"
  ip link set "$outer" up
  ip -n "$namespace" addr add "$inner_address/30" dev "$inner"
  ip -n "$namespace" link set "$inner" up

  local port
  port=$(netns_sshd_port "$sshd_config")
  netns_start_sshd "$namespace" "$sshd_config" "$state" "$inner_address" "$port"
  echo "$inner_address $port"
}

case "${1:-}" in
  start) start "$2" "$3" ;;
  stop) stop ;;
  *) echo "usage: $0 start DELAY LOSS|stop" >&2; exit 2 ;;
esac
