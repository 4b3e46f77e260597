#!/usr/bin/env bash
# Builds the POSIX (dev) and Windows presets and runs every test label:
# unit, e2e, and the end-to-end suite against the Windows build under Wine;
# then builds the fuzz preset and runs each fuzz harness briefly.
# What the machine lacks is installed first (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

# --- habits: layout, shell and lint checks; any finding fails the run -------
# clang-format and shellcheck take seconds and run first; clang-tidy needs the
# dev build's compile_commands.json, so it starts once that is configured and
# runs beside the builds. Its report goes to build/clang-tidy.log.
sources=()
while IFS= read -r -d '' f; do sources+=("$f"); done \
  < <(git ls-files -z -- '*.cpp' '*.h' '*.c' '*.cc' '*.hpp')
printf '%s\0' "${sources[@]}" | xargs -0 -n 16 -P "$jobs" clang-format --dry-run -Werror
echo "test.sh: clang-format: ${#sources[@]} sources laid out as .clang-format says"
shells=(.ci/run)
while IFS= read -r -d '' f; do shells+=("$f"); done < <(git ls-files -z -- 'scripts/*.sh' 'tests/*.sh')
shellcheck "${shells[@]}"
echo "test.sh: shellcheck: ${#shells[@]} shell files clean"
scripts/layers.sh
echo "test.sh: layers: every include of the modules follows docs/architecture.md"

cmake --preset dev
mkdir -p build
(run-clang-tidy -p build/dev -j "$jobs" -quiet 2>&1 | sed 's/\x1b\[[0-9;]*m//g') \
  >build/clang-tidy.log &
tidy=$!
trap 'kill "$tidy" 2>/dev/null || true' EXIT
# --- end of habits ----------------------------------------------------------

cmake --preset windows
cmake --build --preset windows -j "$jobs"
cmake --build --preset dev -j "$jobs"

# habits: the clang-tidy run started above.
if ! wait "$tidy"; then
  grep -E -A3 '(warning|error): ' build/clang-tidy.log >&2 || cat build/clang-tidy.log >&2
  echo "test.sh: clang-tidy found the faults above (full report: build/clang-tidy.log)" >&2
  exit 1
fi
echo "test.sh: clang-tidy: no findings"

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

# The fuzz harnesses: built and run about 20 s each, so that they keep
# building and keep finding nothing (scripts/fuzz.sh runs them longer).
if command -v clang++ >/dev/null 2>&1; then
  scripts/fuzz.sh 20
elif [ -n "${CI:-}" ]; then
  echo "test.sh: clang is missing; the fuzz harnesses cannot run" >&2
  exit 1
else
  echo "test.sh: clang is missing; skipping the fuzz harnesses (scripts/deps.sh installs it)" >&2
fi
