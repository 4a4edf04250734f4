#!/usr/bin/env bash
# Runs a command in private mount and network namespaces in which a test CA made now is the
# system's whole trust store: the CA bundle file is bind-mounted over the system's, so programs
# check certificates exactly as they do outside, but only the test servers' certificates pass.
# Only loopback exists there, and no proxy is set. Needs root (CI runs as root): without it the
# command runs as it is, without the TEST_TLS_* variables, and the tests that need them skip.
#   tests/support/tls-sandbox.sh <command> [args...]
# The command sees TEST_TLS_CERT/TEST_TLS_KEY (127.0.0.1 and localhost, signed by the test CA)
# and TEST_TLS_ROGUE_CERT/TEST_TLS_ROGUE_KEY (the same names, signed by a CA nobody trusts).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [args...]" >&2; exit 64; }
bundle=/etc/ssl/certs/ca-certificates.crt

if [ "${TLS_SANDBOX_INSIDE:-}" != 1 ]; then
  if ! unshare --mount --net true 2>/dev/null; then
    echo "tls-sandbox: cannot enter mount and network namespaces (needs root)" >&2
    exec "$@"
  fi
  export TLS_SANDBOX_INSIDE=1
  exec unshare --mount --net -- "$0" "$@"
fi

ip link set lo up
root=$(mktemp -d "${TMPDIR:-/tmp}/tls-sandbox.XXXXXX")
trap 'rm -rf "$root"' EXIT

make_ca() {  # name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$1" -keyout "$root/$1.key" -out "$root/$1.crt" 2>/dev/null
}
make_server() {  # ca name
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout "$root/$2.key" -out "$root/$2.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$root/$2.ext"
  openssl x509 -req -in "$root/$2.csr" -CA "$root/$1.crt" -CAkey "$root/$1.key" -CAcreateserial \
    -days 2 -extfile "$root/$2.ext" -out "$root/$2.crt" 2>/dev/null
}
make_ca test-ca
make_ca rogue-ca
make_server test-ca server
make_server rogue-ca rogue

[ -e "$bundle" ] || { mkdir -p "$(dirname "$bundle")"; : >"$bundle"; }
mount --bind "$root/test-ca.crt" "$bundle"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export TEST_TLS_CERT="$root/server.crt" TEST_TLS_KEY="$root/server.key"
export TEST_TLS_ROGUE_CERT="$root/rogue.crt" TEST_TLS_ROGUE_KEY="$root/rogue.key"
set +e
"$@"
exit $?
