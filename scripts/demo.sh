#!/usr/bin/env bash
# Builds the release preset and runs the program's main job on the bundled
# simulated station (examples/station), in a scratch copy under build/.
# What the machine lacks is installed first (scripts/deps.sh).
#
#   scripts/demo.sh [-h | --help]
set -euo pipefail
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
case ${1:-} in
"") ;;
-h | --help) help ;;
*) echo "demo: unknown argument $1" >&2; echo "usage: scripts/demo.sh [-h | --help]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/deps.sh
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

# The build's output goes to a log, shown when the build fails.
mkdir -p build
log="$root/build/demo-build.log"
echo "demo: building the release preset (the program, the simulated hub library and the image"
echo "      generator) in build/release, about 30 s the first time, a moment after that ..."
started=$SECONDS
if ! { cmake --preset release && cmake --build --preset release -j "$jobs" \
  --target HubFWUpdate QZRHubAPI hubfw_imagegen; } </dev/null >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "demo: the release build failed (its whole output: $log)" >&2
  exit 1
fi
echo "demo: built in $((SECONDS - started)) s (its output: $log)"

station="$root/build/demo-station"
echo "demo: making the simulated station in $station (examples/station with its images generated)"
scripts/make-station.sh "$station" build/release/hubfw_imagegen
echo "demo: running the program there: two updates, the image and flash version reports, then the"
echo "      version check"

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
run "Version check" /i
echo "demo: /i compares each hub's running version with the version the settings expect of it"
echo "      (ModuleFWVer1 for hub 1, ModuleFWVer2 for hub 2, 0 for every later hub and outside module"
echo "      mode): its status 1 is its answer, not a failure: some hub is at or above its expected"
echo "      version. This station expects none, so every hub reads \"firmware version is the newer\";"
echo "      a station whose hubs are all below their expected versions gets 0."

echo
echo "The station and its outputs are in $station:"
echo "  debug_UI.log (debug log of the last run), the result file of the last run,"
echo "  hubsim/journal.jsonl (every call the program made to the hub library), hubsim/bench.json."
