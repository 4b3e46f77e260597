#!/usr/bin/env bash
# scripts/replay.sh on the bundled station: runs recorded through the
# recording library (the simulator as the real library) replay to the same
# journal, and a replay whose runs differ from the recorded ones says so.
#   Replay_test.sh <dev build folder>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-replaytest-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$root/scripts/make-station.sh" "$work/station" "$build/hubfw_imagegen" || exit 1
cp -r "$work/station" "$work/recorded"
mkdir "$work/program"
cp "$build/HubFWUpdate" "$build/recorder/libQZRHubAPI.so" "$work/program/"
cp "$build/libQZRHubAPI.so" "$work/program/libQZRHubAPI.orig.so"
for args in /u /fwc /i; do
  (cd "$work/recorded" && HUBSIM_DIR="$work/recorded/hubsim" "$work/program/HubFWUpdate" "$args" \
     </dev/null >/dev/null 2>&1)
done

failed=0
# The replays' scratch copies go into the work folder.
export TMPDIR=$work
HUBFW_PROGRAM="$build/HubFWUpdate" "$root/scripts/replay.sh" "$work/recorded/hubrec" \
  "$work/station" /u /fwc /i >"$work/same.out" 2>&1
status=$?
if [ $status -ne 0 ] || ! grep -q '^journals: the same 8 calls$' "$work/same.out"; then
  echo "replay of the recorded runs: status $status"; cat "$work/same.out"; failed=1
fi
HUBFW_PROGRAM="$build/HubFWUpdate" "$root/scripts/replay.sh" "$work/recorded/hubrec" \
  "$work/station" /fwc >"$work/other.out" 2>&1
status=$?
if [ $status -ne 1 ] || ! grep -q '^journals: they differ' "$work/other.out"; then
  echo "replay of other runs: status $status"; cat "$work/other.out"; failed=1
fi
HUBFW_PROGRAM="$build/HubFWUpdate" "$root/scripts/replay.sh" "$work/none" "$work/station" \
  >/dev/null 2>&1
status=$?
if [ $status -ne 2 ]; then echo "missing recording: status $status"; failed=1; fi
[ $failed -eq 0 ] && echo "replay: recorded runs replayed to the same journal"
exit $failed
