#!/usr/bin/env bash
# Two real Docker engines for the tests: "local" (what the app builds with) and "server"
# (what the test sshd hands to remote sessions). Each daemon has its own bridge, data and
# exec roots, socket and address pool, all under $KV_BED_DIR/docker, so several beds can
# share the machine. Both hold the base image local/busybox:1, made from busybox-static.
# Both sides use the real client and plugins: Debian's docker client with the compose v2 and
# buildx plugins (scripts/deps.sh test installs them). $KV_BED_DIR/docker/bin holds only that
# client, so that builds, tests and the server's sessions run the same one whatever else the
# machine has on its PATH.
#
# Servers without compose v2 are scripted per test: a `docker` in KV_SSH_FAKE_BIN that hands
# every command but `compose` to the real client and answers `compose` as a client without
# the plugin does (tests/engine/support/fake_docker.h).
#
#   bash tests/bed/docker.sh start|stop
#
# Appends KV_LOCAL_DOCKER_HOST, KV_SERVER_DOCKER_HOST, KV_DOCKER_BIN and KV_BASE_IMAGE to
# $KV_BED_DIR/env.
set -euo pipefail

bed=${KV_BED_DIR:-/tmp/kestravine-bed}
state=$bed/docker
env_file=$bed/env
client=/usr/bin/docker
base_image=local/busybox:1
sides="local server"

log() { echo "docker bed: $*" >&2; }

drop_env_lines() {
  [ -f "$env_file" ] && sed -i -e '/^KV_LOCAL_DOCKER_HOST=/d' -e '/^KV_SERVER_DOCKER_HOST=/d' \
    -e '/^KV_DOCKER_BIN=/d' -e '/^KV_BASE_IMAGE=/d' "$env_file"
  return 0
}

socket() { echo "$state/$1/docker.sock"; }
side_docker() { DOCKER_HOST="unix://$(socket "$1")" "$client" "${@:2}"; }
alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Waits up to $2 tenths of a second for the process in pid file $1 to go.
wait_gone() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 0
  for _ in $(seq "$2"); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Processes a daemon left behind when it could not shut down: its containerd and the
# container shims that talk to that containerd. Found by the socket path only this bed uses.
leftover_pids() {
  local marker=$state/$1/exec/containerd/
  local proc
  for proc in /proc/[0-9]*; do
    { tr '\0' ' ' < "$proc/cmdline"; } 2>/dev/null | grep -qF -- "$marker" && echo "${proc#/proc/}"
  done
  return 0
}

# First half of a stop: empties the daemon and asks it to end. Writes the names of the
# networks' bridges to $dir/bridges for the second half.
ask_side_to_stop() {
  local side=$1 dir=$state/$1
  [ -d "$dir" ] || return 0
  [ -f "$dir/bridge" ] && cat "$dir/bridge" > "$dir/bridges"
  alive "$dir/dockerd.pid" || return 0
  # Removing containers first spares the daemon's graceful stop (busybox sleep ignores
  # SIGTERM) and lets it remove the networks' bridges itself.
  local ids
  ids=$(side_docker "$side" ps -aq 2>/dev/null || true)
  # shellcheck disable=SC2086
  [ -n "$ids" ] && side_docker "$side" rm -f $ids >/dev/null 2>&1
  local id
  for id in $(side_docker "$side" network ls -q --no-trunc --filter driver=bridge 2>/dev/null); do
    echo "br-${id:0:12}" >> "$dir/bridges"
  done
  side_docker "$side" network prune -f >/dev/null 2>&1 || true
  kill "$(cat "$dir/dockerd.pid")" 2>/dev/null || true
}

# Second half: waits for the daemon (killing it when it hangs) and removes what it left.
finish_side() {
  local side=$1 dir=$state/$1
  [ -d "$dir" ] || return 0
  if alive "$dir/dockerd.pid" && ! wait_gone "$dir/dockerd.pid" 200; then
    log "$side daemon did not stop; killing it"
    kill -9 "$(cat "$dir/dockerd.pid")" 2>/dev/null || true
    wait_gone "$dir/dockerd.pid" 50 || true
  fi
  local pid
  for pid in $(leftover_pids "$side"); do
    kill -9 "$pid" 2>/dev/null || true
  done
  local mount_point
  for mount_point in $(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount -l "$mount_point" 2>/dev/null || true
  done
  local bridge
  for bridge in $(cat "$dir/bridges" 2>/dev/null); do
    if ip link show "$bridge" >/dev/null 2>&1; then ip link del "$bridge" 2>/dev/null || true; fi
  done
  rm -rf "$dir"
}

stop() {
  local side
  for side in $sides; do ask_side_to_stop "$side"; done
  for side in $sides; do finish_side "$side"; done
  rm -rf "$state"
  drop_env_lines
}

# A second octet for 10.N.0.0/16 that no route and no other bed on this machine uses: the
# bridges take 10.N.0.1/24 (local) and 10.N.1.1/24 (server), the compose networks come from
# 10.N.64.0/18 (local) and 10.N.128.0/18 (server).
pick_octet() {
  local start n
  start=$(( $(printf '%s' "$bed" | cksum | cut -d' ' -f1) % 150 ))
  for i in $(seq 0 149); do
    n=$(( 100 + (start + i) % 150 ))
    if ip route show | grep -q "^10\.$n\."; then continue; fi
    if ip link show "kvbl$n" >/dev/null 2>&1 || ip link show "kvbs$n" >/dev/null 2>&1; then continue; fi
    echo "$n"
    return 0
  done
  log "no free 10.N.0.0/16 range for the bridges"
  return 1
}

start_side() {
  local side=$1 bridge=$2 address=$3 pool=$4
  local dir=$state/$side
  mkdir -p "$dir"
  chmod 755 "$dir"
  ip link add "$bridge" type bridge
  echo "$bridge" > "$dir/bridge"
  ip addr add "$address" dev "$bridge"
  ip link set "$bridge" up
  # Each daemon starts a containerd of its own unless the machine already runs one; the
  # containerd namespaces, named after the bridge, keep the daemons apart even then.
  # Pulls go to a closed loopback port: a missing image fails at once, and nothing leaves
  # the machine.
  HTTPS_PROXY=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 NO_PROXY= no_proxy= dockerd \
    --data-root "$dir/data" --exec-root "$dir/exec" --pidfile "$dir/dockerd.pid" \
    -H "unix://$(socket "$side")" --bridge "$bridge" --iptables=false --ip-masq=false \
    --default-address-pool "base=$pool,size=24" \
    --containerd-namespace "$bridge" --containerd-plugins-namespace "$bridge-plugins" \
    > "$dir/dockerd.log" 2>&1 < /dev/null &
  disown
}

wait_ready() {
  local side=$1
  for _ in $(seq 600); do
    side_docker "$side" version >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  log "the $side daemon did not come up"
  tail -n 30 "$state/$side/dockerd.log" >&2 || true
  return 1
}

make_base_image() {
  local root=$state/busybox-root
  rm -rf "$root"
  mkdir -p "$root/bin" "$root/tmp" "$root/etc"
  cp /bin/busybox "$root/bin/busybox"
  local applet
  for applet in $("$root/bin/busybox" --list); do
    [ "$applet" = busybox ] || ln -sf busybox "$root/bin/$applet"
  done
  chmod 1777 "$root/tmp"
  echo "root:x:0:0:root:/root:/bin/sh" > "$root/etc/passwd"
  echo "root:x:0:" > "$root/etc/group"
  tar -C "$root" -c . | side_docker local import - "$base_image" >/dev/null
  rm -rf "$root"
  side_docker local save "$base_image" | side_docker server load >/dev/null
}

start() {
  local tool
  for tool in dockerd "$client" ip; do
    command -v "$tool" >/dev/null || { log "$tool is missing (packages docker.io iproute2)"; exit 1; }
  done
  local plugin
  for plugin in compose buildx; do
    "$client" "$plugin" version >/dev/null 2>&1 ||
      { log "docker $plugin is missing (scripts/deps.sh test installs docker-compose and docker-buildx)"; exit 1; }
  done
  # Debian's static busybox; a dynamically linked one would not run inside the image.
  if [[ "$(ldd /bin/busybox 2>&1 || true)" != *"not a dynamic"* ]]; then
    log "/bin/busybox is not statically linked (package busybox-static)"
    exit 1
  fi
  stop
  mkdir -p "$state"
  # The ssh test account reaches the server socket and the client through these directories.
  chmod 755 "$bed" "$state"
  local n
  n=$(pick_octet)
  start_side local "kvbl$n" "10.$n.0.1/24" "10.$n.64.0/18"
  start_side server "kvbs$n" "10.$n.1.1/24" "10.$n.128.0/18"
  wait_ready local
  wait_ready server
  make_base_image

  mkdir -p "$state/bin"
  ln -sf "$client" "$state/bin/docker"
  chmod 755 "$state/bin"

  drop_env_lines
  {
    echo "KV_LOCAL_DOCKER_HOST=unix://$(socket local)"
    echo "KV_SERVER_DOCKER_HOST=unix://$(socket server)"
    echo "KV_DOCKER_BIN=$state/bin"
    echo "KV_BASE_IMAGE=$base_image"
  } >> "$env_file"
  log "local engine unix://$(socket local), server engine unix://$(socket server)"
}

case "${1:-}" in
  start) mkdir -p "$bed"; start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
