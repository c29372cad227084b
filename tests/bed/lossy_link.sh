#!/usr/bin/env bash
# A server that the tests may cut off or kill: a network namespace of this bed's own, joined
# to this one by a veth pair, with a second sshd inside it that has the bed sshd's
# configuration and keys (the server's Docker engine is reached through its unix socket as
# before). The addresses come from 198.18.0.0/15, the range set aside for network tests, and
# exist only on this veth pair.
#
#   bash tests/bed/lossy_link.sh start        # prints "HOST PORT" of the namespace's sshd
#   bash tests/bed/lossy_link.sh blackhole    # every packet in and out of the namespace is dropped
#   bash tests/bed/lossy_link.sh kill-server  # SIGKILL to the sshd and all its sessions
#   bash tests/bed/lossy_link.sh stop
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/netns.sh"

bed=${KV_BED_DIR:-/tmp/kestravine-bed}
state=$bed/lossy-link
sshd_config=$bed/sshd/sshd_config
# Names and a /30 of this bed's own, apart from the benchmark's shaped link (198.18.x).
tag=$(netns_tag "$bed")
namespace=kvloss-$tag
outer=kvx${tag}o
inner=kvx${tag}i
subnet=$(( 16#${tag:0:2} ))
outer_address=198.19.$subnet.1
inner_address=198.19.$subnet.2

log() { echo "lossy link: $*" >&2; }

kill_server() {
  local pids
  pids=$(ip netns pids "$namespace" 2>/dev/null || true)
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
  return 0
}

stop() {
  kill_server
  netns_link_down "$namespace" "$outer"
  rm -rf "$state"
}

start() {
  [ -f "$sshd_config" ] || { log "the bed's sshd is not running ($sshd_config missing)"; exit 1; }
  stop
  mkdir -p "$state"
  netns_link_up "$namespace" "$outer" "$inner" "$outer_address" "$inner_address"

  local port
  port=$(netns_sshd_port "$sshd_config")
  netns_start_sshd "$namespace" "$sshd_config" "$state" "$inner_address" "$port"
  echo "$inner_address $port"
}

blackhole() {
  ip netns exec "$namespace" iptables -w -I INPUT -j DROP
  ip netns exec "$namespace" iptables -w -I OUTPUT -j DROP
}

case "${1:-}" in
  start) start ;;
  blackhole) blackhole ;;
  kill-server) kill_server ;;
  stop) stop ;;
  *) echo "usage: $0 start|blackhole|kill-server|stop" >&2; exit 2 ;;
esac
