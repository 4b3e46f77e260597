#!/usr/bin/env bash
# Installs from Debian what the build and the tests need and the machine lacks.
set -euo pipefail

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

packages=(cmake make g++ file googletest libgtest-dev nlohmann-json3-dev g++-mingw-w64-i686
          wine wine64 wine32:i386
          clang-format clang-tidy shellcheck # test.sh's layout, lint and shell checks
          clang) # the fuzz harnesses (libFuzzer)
missing=()
for p in "${packages[@]}"; do have "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && { echo "deps: everything is installed"; exit 0; }

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
