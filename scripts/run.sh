#!/usr/bin/env bash
# Installs the dependencies, builds, and starts the program (arguments are passed on).
# Needs a display; on a machine without one:
#   xvfb-run -a -s "-screen 0 1920x1080x24" scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
program="${BUILD_DIR:-build}/src/shell/pilmo-tessel"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: built $program, but there is no display to open its window on." >&2
  echo "run: start it under a virtual one: xvfb-run -a -s \"-screen 0 1920x1080x24\" scripts/run.sh" >&2
  exit 1
fi
exec "$program" "$@"
