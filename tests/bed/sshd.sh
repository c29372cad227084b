#!/usr/bin/env bash
# A real OpenSSH server on 127.0.0.1 for the tests: its own config, host key, port and log,
# and a test account that logs in by key or by password. State lives in $KV_BED_DIR/sshd;
# the variables the tests read are appended to $KV_BED_DIR/env.
#
#   bash tests/bed/sshd.sh start|stop|rotate-host-key
#
# rotate-host-key gives the running server a new host key (as a reinstalled server would
# have), for the tests of a changed host key; KV_SSH_HOST_KEY then holds the new public key.
#
# Remote sessions get DOCKER_HOST=$KV_SERVER_DOCKER_HOST and a PATH that starts with
# KV_SSH_FAKE_BIN (scripted commands of single tests), then KV_DOCKER_BIN (the real docker
# client), when the docker piece of the bed wrote those two variables before this one starts.
set -euo pipefail

bed=${KV_BED_DIR:-/tmp/kestravine-bed}
state=$bed/sshd
env_file=$bed/env
user=${KV_SSH_BED_USER:-kvtest}
# The account is shared by every bed on this machine, so its password is made once and kept
# where only root reads it.
secret_dir=/var/lib/kestravine-bed
sshd_bin=/usr/sbin/sshd

log() { echo "sshd bed: $*" >&2; }

drop_env_lines() {
  [ -f "$env_file" ] && sed -i '/^KV_SSH_[A-Z_]*=/d' "$env_file"
  return 0
}

stop() {
  if [ -f "$state/sshd.pid" ]; then
    pid=$(cat "$state/sshd.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  fi
  rm -rf "$state"
  drop_env_lines
}

free_port() {
  local port
  for _ in $(seq 100); do
    port=$(( 20000 + RANDOM % 40000 ))
    if [ -z "$(ss -Htln "sport = :$port")" ]; then
      echo "$port"
      return 0
    fi
  done
  log "no free port found"
  return 1
}

# Reads one NAME=value line that an earlier bed piece wrote, empty when absent.
bed_value() {
  [ -f "$env_file" ] || return 0
  sed -n "s/^$1=//p" "$env_file" | tail -n 1
}

ensure_account() {
  if ! getent passwd "$user" >/dev/null; then
    useradd --create-home --shell /bin/bash "$user"
  fi
  if getent group docker >/dev/null; then
    usermod -a -G docker "$user"
  fi
  mkdir -p "$secret_dir"
  chmod 700 "$secret_dir"
  local secret=$secret_dir/$user.password
  if [ ! -s "$secret" ]; then
    (umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$secret")
  fi
  # Setting it on every start also unlocks an account that useradd left without a password.
  printf '%s:%s\n' "$user" "$(cat "$secret")" | chpasswd
}

start() {
  [ -x "$sshd_bin" ] || { log "$sshd_bin is missing (package openssh-server)"; exit 1; }
  stop
  mkdir -p "$state/authorized_keys" "$state/fake-bin"
  # The account must traverse to the fake bin directory and execute what tests drop there.
  chmod 755 "$bed" "$state" "$state/fake-bin"
  # Privilege separation directory that Debian's sshd insists on.
  mkdir -p /run/sshd
  chmod 755 /run/sshd

  ensure_account

  ssh-keygen -q -t ed25519 -N '' -C "kestravine bed host" -f "$state/ssh_host_ed25519_key"
  ssh-keygen -q -t ed25519 -N '' -C "kestravine bed client" -f "$state/client_ed25519"
  cp "$state/client_ed25519.pub" "$state/authorized_keys/$user"
  chmod 644 "$state/authorized_keys/$user"

  local port
  port=${KV_SSH_BED_PORT:-$(free_port)}
  local docker_host client_bin path
  docker_host=$(bed_value KV_SERVER_DOCKER_HOST)
  client_bin=$(bed_value KV_DOCKER_BIN)
  path=$state/fake-bin
  [ -n "$client_bin" ] && path=$path:$client_bin
  path=$path:/usr/local/bin:/usr/bin:/bin

  {
    echo "Port $port"
    echo "ListenAddress 127.0.0.1"
    echo "HostKey $state/ssh_host_ed25519_key"
    echo "PidFile $state/sshd.pid"
    echo "UsePAM no"
    echo "PasswordAuthentication yes"
    echo "KbdInteractiveAuthentication no"
    echo "PubkeyAuthentication yes"
    echo "AuthorizedKeysFile $state/authorized_keys/%u"
    # The key file sits under the bed directory (often in /tmp, which is world-writable).
    echo "StrictModes no"
    echo "PermitRootLogin no"
    echo "AllowUsers $user"
    # DEBUG1 logs every userauth request, so tests can prove that none was made.
    echo "LogLevel DEBUG1"
    echo "PrintMotd no"
    echo "MaxStartups 64:30:128"
    echo "Subsystem sftp /usr/lib/openssh/sftp-server"
    # SetEnv is applied after sshd's built-in PATH, so it decides the remote PATH.
    if [ -n "$docker_host" ]; then
      echo "SetEnv PATH=$path DOCKER_HOST=$docker_host"
    else
      echo "SetEnv PATH=$path"
    fi
  } > "$state/sshd_config"

  "$sshd_bin" -t -f "$state/sshd_config"
  : > "$state/sshd.log"
  "$sshd_bin" -f "$state/sshd_config" -E "$state/sshd.log"

  local ready=
  for _ in $(seq 100); do
    if [ -n "$(ss -Htln "sport = :$port")" ]; then ready=1; break; fi
    sleep 0.05
  done
  [ -n "$ready" ] || { log "sshd did not start listening on port $port"; cat "$state/sshd.log" >&2; exit 1; }

  drop_env_lines
  {
    echo "KV_SSH_HOST=127.0.0.1"
    echo "KV_SSH_PORT=$port"
    echo "KV_SSH_USER=$user"
    echo "KV_SSH_PASSWORD=$(cat "$secret_dir/$user.password")"
    echo "KV_SSH_KEY=$state/client_ed25519"
    echo "KV_SSH_HOST_KEY=$state/ssh_host_ed25519_key.pub"
    echo "KV_SSH_LOG=$state/sshd.log"
    echo "KV_SSH_FAKE_BIN=$state/fake-bin"
  } >> "$env_file"
  log "listening on 127.0.0.1:$port as user $user"
}

rotate_host_key() {
  [ -f "$state/sshd.pid" ] || { log "not running"; exit 1; }
  local before
  before=$(grep -c "Server listening" "$state/sshd.log" || true)
  rm -f "$state/ssh_host_ed25519_key" "$state/ssh_host_ed25519_key.pub"
  ssh-keygen -q -t ed25519 -N '' -C "kestravine bed host" -f "$state/ssh_host_ed25519_key"
  # SIGHUP makes sshd re-execute itself, reading its host keys anew.
  kill -HUP "$(cat "$state/sshd.pid")"
  for _ in $(seq 100); do
    if [ "$(grep -c "Server listening" "$state/sshd.log" || true)" -gt "$before" ]; then return 0; fi
    sleep 0.05
  done
  log "sshd did not come back after the host key change"
  exit 1
}

case "${1:-}" in
  start) mkdir -p "$bed"; start ;;
  stop) stop ;;
  rotate-host-key) rotate_host_key ;;
  *) echo "usage: $0 start|stop|rotate-host-key" >&2; exit 2 ;;
esac
