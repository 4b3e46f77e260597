#!/usr/bin/env bash
# scripts/replay.sh on recordings of the bundled station made through the
# recording library (the simulator as the real library): the recorded runs
# replay as they were, each with its own answers, and a recording edited to
# differ from the station is named at the run and the call (or the file)
# that differ; a bundle replays alone; a recording without run records
# replays as before.
#   Replay_test.sh <dev build folder> [<windows build folder>]
# With a Windows build the runs are recorded with it under Wine (in the
# suite's prefix) and replay.sh replays them under Wine in a prefix of its
# own, with no WINEPREFIX given.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
win=""
[ $# -ge 2 ] && win=$(cd "$2" && pwd)
# shellcheck source=tests/e2e/RecordedStation.sh
source "$root/tests/e2e/RecordedStation.sh" replaytest

# One run through the recorder: record PROGRAM STATION [ARG...].
record() {
  local program=$1 folder=$2
  shift 2
  recorded_run "$folder" /dev/null "$program" "$@"
}

# The station's bench changed as the hub would change: bench STATION JQ-FILTER.
bench() {
  jq "$2" "$1/hubsim/bench.json" >"$1/hubsim/bench.new" && mv "$1/hubsim/bench.new" "$1/hubsim/bench.json"
}

# scripts/replay.sh as the engineer runs it, with no WINEPREFIX: its output
# in $work/out, its exit status in $status.
replay() {
  env -u WINEPREFIX "${program_env[@]}" "$root/scripts/replay.sh" "$@" >"$work/out" 2>&1
  status=$?
}

failed=0
# expect STATUS LABEL PATTERN...: the status, and a line for each pattern.
expect() {
  local want=$1 label=$2 pattern ok=1
  shift 2
  [ "$status" -eq "$want" ] || ok=0
  for pattern in "$@"; do grep -qE -- "$pattern" "$work/out" || ok=0; done
  if [ $ok -eq 0 ]; then
    echo "$label: status $status (wanted $want), or a line missing of: $*"
    cat "$work/out"
    failed=1
  fi
}

# --- /u with a failing write, the hub reseated, /u again (it takes), /i;
# HubFWCheck beside them ---
cp -r "$work/station" "$work/three"
bench "$work/three" '.hubs[1].updateResult = 18'
record "$updater" "$work/three" /u
bench "$work/three" '.hubs[1].updateResult = 0'
record "$updater" "$work/three" /u
record "$updater" "$work/three" /i
record "$checker" "$work/three"
replay "$work/three/hubrec" "$work/station"
expect 0 "three runs" \
  '^run 1: the same \([0-9]+ calls, debug_UI.log, UpdateFWResult.txt, status 2\)$' \
  '^run 2: the same \([0-9]+ calls, debug_UI.log, UpdateFWResult.txt, status 0\)$' \
  '^run 3: the same \([0-9]+ calls, debug_UI.log, FWVersionResult.txt, status 1\)$' \
  '^=== run 4: HubFWCheck(\.exe)?: a run of HubFWCheck, listed, not replayed ===$'
[ "$(tail -n 1 "$work/out")" = "replay: the same: 3 runs (1, 2, 3); not replayed (HubFWCheck): 4" ] ||
  { echo "three runs: the last line: $(tail -n 1 "$work/out")"; failed=1; }

# Run 1's failed write made a success in the journal: run 1 differs at that
# call, the others are still the same.
cp -r "$work/three/hubrec" "$work/edited"
sed -i -E '/^\{"run":1,"call":"QZ_UpdateISP"/ s/"result":18,/"result":0,/' "$work/edited/journal.jsonl"
replay "$work/edited" "$work/station"
expect 1 "run 1's write edited" \
  '^run 1: differs at call [0-9]+ of [0-9]+, QZ_UpdateISP \(result\): the recording had \{"call":"QZ_UpdateISP",.*"result":0\}, the replay \{"call":"QZ_UpdateISP",.*"result":18\}$' \
  '^replay: they differ: run 1; the same: 2, 3; not replayed \(HubFWCheck\): 4$'

# A result file the station wrote otherwise: named with its line.
cp -r "$work/three/hubrec" "$work/result"
sed -i 's/^return code=0/return code=7/' "$work/result/run-2/UpdateFWResult.txt"
replay "$work/result" "$work/station"
expect 1 "run 2's result file edited" \
  '^run 2: differs at UpdateFWResult.txt, line [0-9]+: the recording had "return code=7", the replay "return code=0"$'

# Only the runs asked for, in the order asked.
replay "$work/three/hubrec" "$work/station" 3 1
expect 0 "runs 3 and 1" '^replay: the same: 2 runs \(3, 1\)$'
replay "$work/three/hubrec" "$work/station" 5
expect 2 "a run the recording lacks" '^replay: the recording holds no run 5$'

# A run that ended abnormally (no closing record) is compared as far as it
# was recorded.
cp -r "$work/three/hubrec" "$work/abnormal"
sed -i '/^{"run":3,"event":"end"/d' "$work/abnormal/journal.jsonl"
replay "$work/abnormal" "$work/station"
expect 0 "an abnormal end" '^run 3: the same .*it ended abnormally' \
  '^replay: the same: 3 runs \(1, 2, 3\); not replayed \(HubFWCheck\): 4; ended abnormally: 3$'

# --- a bundle (hubrec/ with Setting.ini and Binfile/) replays alone ---
mkdir "$work/bundle"
cp -r "$work/station/Setting.ini" "$work/station/Binfile" "$work/three/hubrec" "$work/bundle/"
replay "$work/bundle"
expect 0 "a bundle" '^replay: the same: 3 runs \(1, 2, 3\)'
rm -rf "$work/bundle/Binfile"
replay "$work/bundle"
expect 2 "a bundle without its images" '^replay: the bundle .* holds no images'
replay "$work/bundle" "$work/station"
expect 0 "a bundle without its images, and the station" '^replay: the same: 3 runs'
replay "$work/three/hubrec"
expect 2 "a recording without a station" \
  '^replay: no STATION given, and .* is a recording folder, not a support bundle'

# --- /i then /fwc on a library that fills a record beyond its count: /fwc's
# result file (the flash version of that record) replays byte for byte ---
cp -r "$work/station" "$work/beyond"
bench "$work/beyond" '.hubCount = 3 | .hubs[3].flashVer = "0x0301"'
record "$updater" "$work/beyond" /i
record "$updater" "$work/beyond" /fwc
grep -q '^Hub_4_FW_Ver=0301' "$work/beyond/hubrec/run-2/Version_HubSPI.txt" ||
  { echo "beyond the count: the station's /fwc did not read 0301"; failed=1; }
replay "$work/beyond/hubrec" "$work/station"
expect 0 "a record beyond the count" \
  '^run 2: the same \([0-9]+ calls, debug_UI.log, Version_HubSPI.txt, status 0\)$'

# --- a recording without run records replays as before, its runs named ---
cp -r "$work/station" "$work/old"
for args in /u /fwc /i; do record "$updater" "$work/old" "$args"; done
jq -c 'select(has("call")) | del(.run)' "$work/old/hubrec/journal.jsonl" >"$work/old/journal"
mv "$work/old/journal" "$work/old/hubrec/journal.jsonl"
jq 'del(.runs)' "$work/old/hubrec/bench.json" >"$work/old/bench" && mv "$work/old/bench" "$work/old/hubrec/bench.json"
rm -rf "$work/old/hubrec/run-"*
replay "$work/old/hubrec" "$work/station" /u /fwc /i
expect 0 "without run records" '^journals: the same 8 calls$'
replay "$work/old/hubrec" "$work/station" /fwc
expect 1 "without run records, other runs" '^journals: they differ'
replay "$work/none" "$work/station"
expect 2 "a missing recording" '^replay: no recording folder'

[ $failed -eq 0 ] && echo "replay: recorded runs replayed as they were${win:+ (under Wine)}"
exit $failed
