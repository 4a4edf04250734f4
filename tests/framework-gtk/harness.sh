#!/usr/bin/env bash
# Runs one scenario of the GTK backend's end-to-end test: a fresh home, the fixture servers, and
# (unless the scenario is about having no display) Xvfb with openbox and a session bus.
set -euo pipefail
bin=$1
scenario=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  local rc=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A web process that is still ending may write its caches while they are removed; the
  # scenario's outcome is what counts.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
  exit "$rc"
}
trap cleanup EXIT

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

python3 "$here/fixture_server.py" "$here/pages" >"$work/ports" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/ports" ] && break
  sleep 0.05
done
read -r GTK_E2E_PORT_A GTK_E2E_PORT_B <"$work/ports"
export GTK_E2E_PORT_A GTK_E2E_PORT_B

if [ "$scenario" = no_display ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$scenario"
  exit
fi

# The server picks a free display itself, so parallel runs never race for one.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY
export OPENBOX_LOG=$work/openbox.log
# The bus starts no accessibility bus (nothing here reads it), so GTK is told not to look for one.
export NO_AT_BRIDGE=1
dbus-run-session --config-file="$here/../support/session-bus.conf" -- bash -c '
  # Window-manager behaviour (maximize, focus, frames) needs openbox to own the screen first.
  # Under heavy load it was seen to end at once with status 1: it is then started again.
  up=
  for _ in 1 2 3; do
    openbox >>"$OPENBOX_LOG" 2>&1 &
    wm=$!
    for _ in $(seq 200); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then up=1; break; fi
      kill -0 $wm 2>/dev/null || break
      sleep 0.05
    done
    [ -n "$up" ] && break
    kill $wm 2>/dev/null
  done
  [ -n "$up" ] || { echo "FAIL openbox did not come up:"; cat "$OPENBOX_LOG"; exit 1; }
  "$@"
  rc=$?
  kill $wm 2>/dev/null
  exit $rc' inner "$bin" "$scenario"
