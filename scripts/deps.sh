#!/usr/bin/env bash
# Installs the Debian 12 packages the game needs, when any is missing (sudo when not root);
# --web adds those of the web build, --browser those of its browser test.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config
  libbox2d-dev libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libsdl2-image-dev
  nlohmann-json3-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev libtweeny-dev
  libcpp-httplib-dev libhiredis-dev libssl-dev redis-server libboost-dev zlib1g-dev
  fonts-dejavu-core
  valgrind)  # bench/instructions.sh
# The web build (scripts/web) and its test in a real browser.
case "${1:-}" in
  --web) packages+=(emscripten dpkg-dev tcl binaryen fonttools) ;;  # fonttools: the page's font cut to the game's letters
  --browser)
    packages+=(chromium)
    # A Node.js from elsewhere brings its own npm, which Debian's npm package would conflict with.
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
