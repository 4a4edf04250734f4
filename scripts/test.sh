#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite (unit, script and e2e tests),
# then builds it again with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer (clang) and
# runs it there too, with a short run of every fuzz target. TESSEL_SANITIZED=0 skips that second
# pass. Extra ctest arguments come from CTEST_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
status=0

scripts/build.sh
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-} || status=1

# What the URL parser makes of the Web Platform Tests vectors, and why any entry still fails.
grep -h -E '^(urltestdata|toascii): [0-9]+/[0-9]+ passed$|^known failure: ' \
  "$build/Testing/Temporary/LastTest.log" || true

if [ "${TESSEL_SANITIZED:-1}" != 0 ]; then
  sanitized=${build}-sanitized
  # -O1 keeps the fuzzers quick without slowing the build much.
  CC=clang-16 CXX=clang++-16 BUILD_DIR=$sanitized \
    TESSEL_CMAKE_ARGS="-DTESSEL_SANITIZE=ON -DTESSEL_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1" \
    scripts/build.sh
  export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/support/ubsan.supp}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
  ctest --test-dir "$sanitized" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-} || status=1
  # Inputs each fuzz target tried in its short run.
  grep -h -E "^fuzz target " "$sanitized/Testing/Temporary/LastTest.log" || true
fi
exit $status
