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

# --- the scratch folder: gone after a replay that was the same, kept and
# named after one that differs (TMPDIR is $work) ---
scratches() { find "$work" -maxdepth 1 -name 'hubfw-replay-*' -type d | sort; }
# The earlier replays that differed kept theirs.
while read -r kept; do rm -rf "$kept"; done < <(scratches)
replay "$work/three/hubrec" "$work/station" 3
expect 0 "the scratch folder of a replay that was the same" '^replay: the same: 1 run \(3\)$'
[ -z "$(scratches)" ] || { echo "a replay that was the same left $(scratches)"; failed=1; }
replay "$work/edited" "$work/station" 1
kept=$(scratches)
expect 1 "the scratch folder of a replay that differs" \
  "^the replay's station, debug_UI.log and outputs \(kept\): $kept$"
if [ -z "$kept" ] || [ ! -f "$kept/replay/run-1.jsonl" ]; then
  echo "a replay that differs did not keep its scratch folder"
  failed=1
fi
rm -rf "$kept"

# --- a status whose low byte is 0: nine hubs, the ninth write fails (bit 8,
# 256), which exits 255 on POSIX and 1 under Wine ---
cp -r "$work/station" "$work/nine"
# shellcheck disable=SC2016 # $k is jq's
bench "$work/nine" '.hubs += [range(1; 6) as $k | {vid: "0x5A3C", pid: "0x0518", fwVer: "0x0210",
  hubType: 11, kt7746Value: 1, port: $k, depth: 3}] | .hubs[8].updateResult = 18'
sed -i 's/^HUBNumber=4/HUBNumber=9/' "$work/nine/Setting.ini"
for k in 5 6 7 8 9; do
  printf 'NO.%sHUBDepth=3\nNO.%sHUBConnectionPortIndex=%s\nNO.%sHUBWantUpdateBinFile=DOCK_DATA.BIN\n' \
    "$k" "$k" "$((k - 4))" "$k" >>"$work/nine/Setting.ini"
done
cp -r "$work/nine" "$work/nine-station"
record "$updater" "$work/nine" /u
grep -q '^return code=256' "$work/nine/hubrec/run-1/UpdateFWResult.txt" ||
  { echo "nine hubs: the recorded /u did not return 256"; failed=1; }
replay "$work/nine/hubrec" "$work/nine-station"
expect 0 "a status whose low byte is 0" \
  '^run 1: the same \([0-9]+ calls, debug_UI.log, UpdateFWResult.txt, status 256\)$'

# --- recordings that cannot be replayed, and mistyped command lines ---
# A bench the simulator cannot read: no replay, with the reader's reason.
cp -r "$work/three/hubrec" "$work/damaged"
printf '{"apiVersion": 834, "hubs": [' >"$work/damaged/bench.json"
replay "$work/damaged" "$work/station"
expect 2 "a damaged bench" \
  '^replay: the simulator cannot read the recording.s bench .*/damaged/bench.json \(not valid JSON\): it cannot be replayed$'
grep -q 'differ' "$work/out" && { echo "a damaged bench: read as a difference"; cat "$work/out"; failed=1; }
# A run number that is none.
cp -r "$work/three/hubrec" "$work/badrun"
sed -i -E '/^\{"run":2,/ s/^\{"run":2,/{"run":"two",/' "$work/badrun/journal.jsonl"
replay "$work/badrun" "$work/station"
expect 2 "a run number that is none" '^replay: .* has a line of run "two", which is no run number'
# A misspelt station is named, the recording is not called a station-less one.
replay "$work/three/hubrec" "$work/statoin"
expect 2 "a misspelt station" "^replay: no station folder $work/statoin \("
replay "$work/three/hubrec" statoin 1
expect 2 "a misspelt relative station" '^replay: no station folder statoin \('
# Recorded text with escape sequences reaches the terminal escaped.
cp -r "$work/three/hubrec" "$work/escapes"
sed -i -E '/^\{"run":1,"event":"start"/ s/"time":"([^"]*)"/"time":"\1\\u001b[2J\\u0007"/' \
  "$work/escapes/journal.jsonl"
replay "$work/escapes" "$work/station" 1
expect 0 "recorded escape sequences" '^=== run 1: .*\(recorded .*\\x1b\[2J\\x07\) ===$'
if grep -q "$(printf '\033')" "$work/out"; then echo "an escape sequence reached the terminal raw"; failed=1; fi

# --- help and options ---
replay --help
expect 0 "--help" '^  scripts/replay.sh \[--posix\]'
[ -z "$(scratches)" ] || { echo "--help made $(scratches)"; failed=1; }
replay --bogus "$work/three/hubrec"
expect 2 "an unknown option" '^replay: unknown option --bogus$'

one_suite_server || failed=1
[ $failed -eq 0 ] && echo "replay: recorded runs replayed as they were${win:+ (under Wine)}"
exit $failed
