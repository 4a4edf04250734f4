#!/usr/bin/env bash
# Starts gnome-keyring-daemon's Secret Service on the current session bus, with the password on
# stdin (which creates the login keyring unlocked and makes it the default collection), prints
# the daemon's environment lines, and returns once the service is really there: the daemon
# returns before it owns its bus name, and on a busy machine the name can come seconds later. Fails with one line naming what is missing when that takes more than
# TESSEL_KEYRING_WAIT seconds (15 unless set).
#   printf %s PASSWORD | tests/support/start-keyring.sh
set -uo pipefail
wait_s=${TESSEL_KEYRING_WAIT:-15}
name=org.freedesktop.secrets

if ! gnome-keyring-daemon --unlock --components=secrets; then
  echo "start-keyring: gnome-keyring-daemon --unlock --components=secrets failed" >&2
  exit 1
fi

call() {  # destination object method [args...]
  gdbus call --session --timeout 5 --dest "$1" --object-path "$2" --method "$3" "${@:4}" 2>/dev/null
}
deadline=$((SECONDS + wait_s))
missing="$name has no owner on the session bus"
while :; do
  if [ "$(call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "$name")" = "(true,)" ]; then
    collection=$(call "$name" /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias default)
    collection=$(sed -n "s/^(objectpath '\(.*\)',)$/\1/p" <<<"$collection")
    if [ -z "$collection" ] || [ "$collection" = / ]; then
      missing="the Secret Service has no default collection"
    elif [ "$(call "$name" "$collection" org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked)" = "(<false>,)" ]; then
      exit 0
    else
      missing="the default collection $collection is locked"
    fi
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "start-keyring: $missing after ${wait_s} s" >&2
    exit 1
  fi
  sleep 0.1
done
