# shellcheck shell=bash
# Sourced by the links that put a second sshd of the bed behind a network namespace of their
# own (tests/bed/lossy_link.sh, bench/shaped_link.sh); not a piece of the bed itself. The
# caller defines log MESSAGE, which the failures here use.

# Six hex digits of the bed's folder, so that the names and addresses of several beds differ.
netns_tag() {
  printf '%s' "$1" | md5sum | cut -c1-6
}

# NAMESPACE joined to this one by the veth pair OUTER (here, OUTER_ADDRESS/30) and INNER
# (inside, INNER_ADDRESS/30), both ends and the namespace's loopback up.
netns_link_up() {
  local namespace=$1 outer=$2 inner=$3 outer_address=$4 inner_address=$5
  ip netns add "$namespace"
  ip link add "$outer" type veth peer name "$inner"
  ip link set "$inner" netns "$namespace"
  ip addr add "$outer_address/30" dev "$outer"
  ip link set "$outer" up
  ip -n "$namespace" addr add "$inner_address/30" dev "$inner"
  ip -n "$namespace" link set "$inner" up
  ip -n "$namespace" link set lo up
}

# Removes the veth pair and the namespace, whichever of them is there.
netns_link_down() {
  local namespace=$1 outer=$2
  ip link del "$outer" 2>/dev/null || true
  ip netns del "$namespace" 2>/dev/null || true
}

# The port of the bed's sshd (its configuration SSHD_CONFIG), which the second one shares.
netns_sshd_port() {
  sed -n 's/^Port //p' "$1"
}

# Starts the second sshd in NAMESPACE with the configuration and keys of SSHD_CONFIG, listening
# on ADDRESS at PORT, its own configuration, pid file and log in STATE, and waits until it
# listens; exits the script with the log when it does not within about 5 s.
netns_start_sshd() {
  local namespace=$1 sshd_config=$2 state=$3 address=$4 port=$5
  sed -e "s/^ListenAddress .*/ListenAddress $address/" -e "s|^PidFile .*|PidFile $state/sshd.pid|" \
    "$sshd_config" > "$state/sshd_config"
  ip netns exec "$namespace" /usr/sbin/sshd -f "$state/sshd_config" -E "$state/sshd.log"
  for _ in $(seq 100); do
    [ -n "$(ip netns exec "$namespace" ss -Htln "sport = :$port")" ] && return 0
    sleep 0.05
  done
  log "sshd did not start listening in $namespace"
  cat "$state/sshd.log" >&2
  exit 1
}
