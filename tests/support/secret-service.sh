#!/usr/bin/env bash
# Runs a command with a real, unlocked Secret Service of its own: a private session bus
# (dbus-run-session) with gnome-keyring-daemon serving the secrets component, under a fresh
# HOME and fresh XDG folders so that no keyring of the user is touched.
#   tests/support/secret-service.sh <command> [args...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [args...]" >&2; exit 64; }

root=$(mktemp -d "${TMPDIR:-/tmp}/secret-service.XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/run"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No display: nothing may try to show an unlock prompt.
unset DISPLAY WAYLAND_DISPLAY

inner='
set -e
# The password on stdin creates the login keyring unlocked and makes it the default collection.
printf %s "test-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
'
set +e
dbus-run-session -- bash -c "$inner" secret-service "$@"
rc=$?
exit $rc
