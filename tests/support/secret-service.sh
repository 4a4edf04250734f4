#!/usr/bin/env bash
# Runs a command with a real, unlocked Secret Service of its own: a private session bus
# (dbus-run-session, with session-bus.conf: nothing starts by activation) with gnome-keyring-daemon
# serving the secrets component, under a fresh HOME and fresh XDG folders so that no keyring of
# the user is touched. The command starts once the service owns its name and its default
# collection is unlocked (start-keyring.sh).
#   tests/support/secret-service.sh <command> [args...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [args...]" >&2; exit 64; }

here=$(cd "$(dirname "$0")" && pwd)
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
printf %s "test-keyring-password" | "$START_KEYRING" >/dev/null
"$@"
'
export START_KEYRING="$here/start-keyring.sh"
set +e
dbus-run-session --config-file="$here/session-bus.conf" -- bash -c "$inner" secret-service "$@"
rc=$?
exit $rc
