#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}. Warnings are errors under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DTESSEL_WERROR="$werror" ${TESSEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
