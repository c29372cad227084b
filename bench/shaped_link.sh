#!/usr/bin/env bash
# A 100 Mbit/s link to the test bed's server for the transfer benchmark: a network namespace
# of this bed's own, joined to this one by a veth pair shaped with tbf at both ends, and a
# second sshd inside it with the bed sshd's configuration and keys. The server's Docker engine
# is reached through its unix socket as before. The addresses come from 198.18.0.0/15, the
# range set aside for benchmarking, and exist only on this veth pair.
#
#   bash bench/shaped_link.sh start              # prints "HOST PORT PEER": the shaped sshd, and
#                                                # this side's address on the pair
#   bash bench/shaped_link.sh send BYTES PORT    # BYTES zeros over plain TCP from inside the
#                                                # namespace to PEER:PORT, for the link's own rate
#   bash bench/shaped_link.sh stop
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../tests/bed/netns.sh"

bed=${KV_BED_DIR:-/tmp/kestravine-bed}
state=$bed/shaped-link
sshd_config=$bed/sshd/sshd_config
# Names and a /30 of this bed's own, so that several beds can shape links side by side.
tag=$(netns_tag "$bed")
namespace=kvlink-$tag
outer=kvl${tag}o
inner=kvl${tag}i
subnet=$(( 16#${tag:0:2} ))
outer_address=198.18.$subnet.1
inner_address=198.18.$subnet.2
rate=${KV_LINK_RATE:-100mbit}

log() { echo "shaped link: $*" >&2; }

stop() {
  if [ -f "$state/sshd.pid" ]; then
    kill "$(cat "$state/sshd.pid")" 2>/dev/null || true
  fi
  netns_link_down "$namespace" "$outer"
  rm -rf "$state"
}

start() {
  [ -f "$sshd_config" ] || { log "the bed's sshd is not running ($sshd_config missing)"; exit 1; }
  stop
  mkdir -p "$state"
  netns_link_up "$namespace" "$outer" "$inner" "$outer_address" "$inner_address"
  tc qdisc add dev "$outer" root tbf rate "$rate" burst 256kb latency 50ms
  tc -n "$namespace" qdisc add dev "$inner" root tbf rate "$rate" burst 256kb latency 50ms

  local port
  port=$(netns_sshd_port "$sshd_config")
  netns_start_sshd "$namespace" "$sshd_config" "$state" "$inner_address" "$port"
  echo "$inner_address $port $outer_address"
}

send() {
  ip netns exec "$namespace" bash -c 'head -c "$1" /dev/zero > "/dev/tcp/$2/$3"' send "$1" "$outer_address" "$2"
}

case "${1:-}" in
  start) start ;;
  send) send "$2" "$3" ;;
  stop) stop ;;
  *) echo "usage: $0 start|send BYTES PORT|stop" >&2; exit 2 ;;
esac
