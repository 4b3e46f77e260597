#!/usr/bin/env bash
# Builds the release preset and runs the program's main job on the bundled
# simulated station (examples/station), in a scratch copy under build/.
# What the machine lacks is installed first (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target HubFWUpdate QZRHubAPI hubfw_imagegen >/dev/null

station="$root/build/demo-station"
scripts/make-station.sh "$station" build/release/hubfw_imagegen

program="$root/build/release/HubFWUpdate"
run() {
  local title=$1; shift
  echo
  echo "=== $title: HubFWUpdate $* ==="
  local status=0
  (cd "$station" && "$program" "$@" </dev/null) || status=$?
  for f in UpdateFWResult.txt Version_BinFile.txt Version_HubSPI.txt FWVersionResult.txt; do
    if [ -f "$station/$f" ]; then
      echo "--- $f ---"
      tr -d '\r' < "$station/$f"
    fi
  done
  echo "--- exit status: $status ---"
  return 0
}

run "First update" /u
run "Second update (hubs now up to date)" /u
run "Image versions" /fwb
run "Flash versions" /fwc

echo
echo "The station and its outputs are in $station:"
echo "  debug_UI.log (debug log of the last run), the result file of the last run,"
echo "  hubsim/journal.jsonl (every call the program made to the hub library), hubsim/bench.json."
