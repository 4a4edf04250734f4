#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Idempotent.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang lld libclang-rt-14-dev
  # the sanitizer and fuzzing build: clang 16 (libstdc++'s std::expected needs it), its runtimes, llvm-symbolizer
  clang-16 libclang-rt-16-dev llvm
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libicu-dev libbrotli-dev brotli libgtest-dev libgmock-dev googletest libbenchmark-dev
  # runtime helpers the program starts
  debianutils xdg-utils
  # tests: display, window manager, session bus, secret service, screenshots, keys and clipboard, fixture servers, stacks of a hung program
  xvfb xauth x11-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin imagemagick python3 nodejs
  xdotool xclip gdb
  # a colour emoji font, so that the offline page's glyph shows in screenshots as users see it
  fonts-noto-color-emoji
  openssl ca-certificates iproute2 util-linux procps psmisc
  # benchmarks
  hyperfine valgrind linux-perf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${#missing[@]} packages"
