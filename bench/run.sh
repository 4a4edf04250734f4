#!/bin/sh
# Builds the program and the benchmarks, runs them all, prints one table.
#   bench/run.sh [build dir] [run.py options, e.g. --runs 20]
# Needs root for the sandbox (private namespaces), as the e2e tests do.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
[ $# -gt 0 ] && shift
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja
ninja -C "$build" pilmo-tessel bare-webview bench_access_decision bench_base64 bench_device_lock >/dev/null
exec python3 "$root/bench/run.py" --build "$build" "$@"
