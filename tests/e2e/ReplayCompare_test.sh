#!/usr/bin/env bash
# scripts/replay.sh's comparison on recordings written by hand, replayed with
# a stand-in program (HUBFW_PROGRAM) that makes each run's calls, files and
# exit status as its case says: the run statuses that leave the program as
# another exit status (255, -1, -2, -3; a failure mask that is a multiple of
# 256 on POSIX) replay as the same; a run without a closing record is
# compared only as far as it was recorded, its files not at all; a result
# file that the replay writes and the recording lacks is a difference.
#   ReplayCompare_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-replaycompare-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
command -v jq >/dev/null 2>&1 || { echo "replay compare: jq is needed"; exit 1; }

# The stand-in: run N (HUBSIM_RUN) appends $cases/run-N/calls.jsonl to the
# simulator's journal, leaves the files of $cases/run-N/files/ in the
# station and exits with $cases/run-N/exit.
cat >"$work/HubFWUpdate" <<'EOF'
#!/usr/bin/env bash
set -u
dir=$REPLAY_CASES/run-$HUBSIM_RUN
cat "$dir/calls.jsonl" >>"$HUBSIM_DIR/journal.jsonl"
[ -d "$dir/files" ] && cp "$dir/files/"* .
exit "$(cat "$dir/exit")"
EOF
chmod +x "$work/HubFWUpdate"
mkdir "$work/station"
: >"$work/station/Setting.ini"

failed=0
fail() {
  echo "replay compare: $*"
  failed=1
}

# A fresh recording and stand-in: begin NAME.
begin() {
  cases=$work/$1/cases
  recording=$work/$1/hubrec
  mkdir -p "$cases" "$recording"
  echo '{"hubCount":1}' >"$recording/bench.json"
  : >"$recording/journal.jsonl"
}
calls='{"call":"QZ_GetAPIVer","result":0}
{"call":"QZ_EnumHub","result":0}'
# One recorded run: recorded RUN CODE [end|open] [FILE]: its two calls, its
# UpdateFWResult.txt ending "return code=CODE" (or none when FILE is "-"),
# the closing record unless "open".
recorded() {
  local k=$1 code=$2 closing=${3:-end} file=${4:-UpdateFWResult.txt}
  jq -c --argjson k "$k" '{run: $k, event: "start", program: "/station/HubFWUpdate",
    arguments: ["/u"], time: "2026-01-01T00:00:00Z"}' <<<'{}' >>"$recording/journal.jsonl"
  jq -c --argjson k "$k" '{run: $k} + . + {ms: 1}' <<<"$calls" >>"$recording/journal.jsonl"
  [ "$closing" = end ] && echo "{\"run\":$k,\"event\":\"end\",\"calls\":2}" >>"$recording/journal.jsonl"
  mkdir -p "$recording/run-$k"
  printf 'Start\r\n' >"$recording/run-$k/debug_UI.log"
  [ "$file" = - ] || printf 'Update\r\nreturn code=%s\r\n' "$code" >"$recording/run-$k/$file"
}
# What the stand-in does in run RUN: replayed RUN EXIT [CALLS [FILE...]]:
# the calls (default: those recorded) and the files (default: those the
# recording kept).
replayed() {
  local k=$1 exit=$2
  mkdir -p "$cases/run-$k/files"
  echo "$exit" >"$cases/run-$k/exit"
  printf '%s\n' "${3:-$calls}" >"$cases/run-$k/calls.jsonl"
  if [ $# -ge 4 ]; then
    shift 3
    local f
    for f in "$@"; do cp "$work/content/$f" "$cases/run-$k/files/"; done
  else
    cp "$recording/run-$k/"* "$cases/run-$k/files/"
  fi
}
replay() {
  env -u WINEPREFIX HUBFW_PROGRAM="$work/HubFWUpdate" REPLAY_CASES="$cases" \
    "$root/scripts/replay.sh" "$recording" "$work/station" >"$work/out" 2>&1
  status=$?
}
# expect STATUS LABEL PATTERN...: the status, and a line for each pattern.
expect() {
  local want=$1 label=$2 pattern ok=1
  shift 2
  [ "$status" -eq "$want" ] || ok=0
  for pattern in "$@"; do grep -qE -- "$pattern" "$work/out" || ok=0; done
  if [ $ok -eq 0 ]; then
    fail "$label: status $status (wanted $want), or a line missing of: $*"
    cat "$work/out"
  fi
}

# --- run statuses that exit as another number: the exit status is the
# status's low byte, and on POSIX a failure whose low byte is 0 exits 255
# (256: hub 9 alone failed) ---
begin statuses
k=0
for row in "255 255" "-1 255" "-2 254" "-3 253" "256 255" "2 2" "0 0"; do
  read -r code exit <<<"$row"
  k=$((k + 1))
  recorded $k "$code"
  replayed $k "$exit"
done
replay
expect 0 "the run statuses" \
  '^run 1: the same \(2 calls, debug_UI.log, UpdateFWResult.txt, status 255\)$' \
  '^run 2: the same \(2 calls, debug_UI.log, UpdateFWResult.txt, status -1\)$' \
  '^run 3: the same \(2 calls, debug_UI.log, UpdateFWResult.txt, status -2\)$' \
  '^run 4: the same \(2 calls, debug_UI.log, UpdateFWResult.txt, status -3\)$' \
  '^run 5: the same \(2 calls, debug_UI.log, UpdateFWResult.txt, status 256\)$' \
  '^replay: the same: 7 runs \(1, 2, 3, 4, 5, 6, 7\)$'
# The status still tells: a status that would exit otherwise differs.
begin otherstatus
recorded 1 -1
replayed 1 254
replay
expect 1 "a status that exits otherwise" \
  '^run 1: differs at the status: the recording.s run returned -1, the replay exited 254$'

# --- a run without a closing record: compared as far as it was recorded;
# the files it never finished are not compared ---
begin open
recorded 1 0 open -
mkdir -p "$work/content"
printf 'Update\r\nreturn code=0\r\n' >"$work/content/UpdateFWResult.txt"
printf 'Start\r\nmore\r\n' >"$work/content/debug_UI.log"
replayed 1 0 "$calls
{\"call\":\"QZ_UpdateISP\",\"result\":0}" debug_UI.log UpdateFWResult.txt
replay
expect 0 "a run without a closing record" \
  '^run 1: the same \(2 calls; it ended abnormally' '^replay: the same: 1 run \(1\); ended abnormally: 1$'
# Its recorded calls still count.
begin openchanged
recorded 1 0 open -
replayed 1 0 '{"call":"QZ_GetAPIVer","result":0}
{"call":"QZ_EnumHub","result":5}' debug_UI.log
replay
expect 1 "a run without a closing record, a recorded call changed" \
  '^run 1: differs at call 2 of 2, QZ_EnumHub \(result\)'

# --- a result file the replay writes and the recording lacks ---
begin extra
recorded 1 0 end -
replayed 1 0 "$calls" debug_UI.log UpdateFWResult.txt
cp "$recording/run-1/debug_UI.log" "$cases/run-1/files/"
replay
expect 1 "a result file only the replay wrote" \
  '^run 1: differs at UpdateFWResult.txt: the replay wrote it, the recording has none$'
# And the other way round.
begin missing
recorded 1 0
replayed 1 0 "$calls" debug_UI.log
cp "$recording/run-1/debug_UI.log" "$cases/run-1/files/"
replay
expect 1 "a result file only the recording has" \
  '^run 1: differs at UpdateFWResult.txt: the recording has it, the replay wrote none$'

[ $failed -eq 0 ] && echo "replay compare: statuses, open runs and extra files compared as they should"
exit $failed
