#!/usr/bin/env bash
# Runs one scenario of the GTK backend's end-to-end test: a fresh home, the fixture servers, and
# (unless the scenario is about having no display) Xvfb with openbox and a session bus.
set -euo pipefail
bin=$1
scenario=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

python3 "$here/fixture_server.py" "$here/pages" >"$work/ports" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/ports" ] && break
  sleep 0.05
done
read -r GTK_E2E_PORT_A GTK_E2E_PORT_B <"$work/ports"
export GTK_E2E_PORT_A GTK_E2E_PORT_B GTK_E2E_WORK=$work

if [ "$scenario" = no_display ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin" "$scenario"
  exit
fi
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  "$@"
  rc=$?
  kill $wm 2>/dev/null
  exit $rc' inner "$bin" "$scenario"
