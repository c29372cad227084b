#!/usr/bin/env bash
# An X display for the window tests: Xvfb on the first free display number from :90 up.
# State lives in $KV_BED_DIR/xvfb; DISPLAY=… is appended to $KV_BED_DIR/env.
#
#   bash tests/bed/xvfb.sh start|stop
set -euo pipefail

bed=${KV_BED_DIR:-/tmp/kestravine-bed}
state=$bed/xvfb
env_file=$bed/env

log() { echo "xvfb bed: $*" >&2; }

drop_env_lines() {
  [ -f "$env_file" ] && sed -i '/^DISPLAY=/d' "$env_file"
  return 0
}

stop() {
  if [ -f "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  fi
  rm -rf "$state"
  drop_env_lines
}

display_free() {
  local n=$1
  [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]
}

start() {
  stop
  command -v Xvfb >/dev/null || { log "Xvfb is not installed"; exit 1; }
  mkdir -p "$state" "$bed"
  for n in $(seq 90 140); do
    display_free "$n" || continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
      drop_env_lines
      echo "DISPLAY=:$n" >>"$env_file"
      log "display :$n"
      return 0
    fi
    # Another server took the number between the check and the start: try the next one.
    rm -f "$state/xvfb.pid"
  done
  log "no free display found"
  exit 1
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
