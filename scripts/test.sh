#!/usr/bin/env bash
# Builds the POSIX (dev) and Windows presets and runs every test label:
# unit, e2e, and the end-to-end suite against the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset windows
cmake --build --preset windows -j "$jobs"
cmake --preset dev
cmake --build --preset dev -j "$jobs"

labels="unit|e2e"
if command -v wine >/dev/null 2>&1; then
  scripts/wine-prefix.sh
  export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
  labels="unit|e2e|wine"
elif [ -n "${CI:-}" ]; then
  echo "test.sh: Wine is missing; the Windows end-to-end suite cannot run" >&2
  exit 1
else
  echo "test.sh: Wine is missing; skipping the wine label (scripts/deps.sh installs it)" >&2
fi

ctest --test-dir build/dev -L "$labels" -j "$jobs" --output-on-failure --timeout 600
