#!/usr/bin/env bash
# The recorder on POSIX when its folder is not as it expects: its lock held
# by another process (in the middle of a run, and from before the run) for
# longer than a call waits, the journal or the bench a named pipe, a journal
# whose last run number is out of range; and scripts/replay.sh on a
# recording with a gap. The program's outputs never change for it, no run
# hangs, and a recording is whole or said to be incomplete.
#   RecorderLock_test.sh <dev build folder>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
win="" # the POSIX build: flock is the recorder's lock there
# shellcheck source=tests/e2e/RecordedStation.sh
source "$root/tests/e2e/RecordedStation.sh" recorderlock
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run PROGRAM STATION [ARG...]: the run's console in $work/out, its status
# echoed.
run() {
  local program=$1 dir=$2
  shift 2
  (cd "$dir" && HUBSIM_DIR="$dir/hubsim" timeout 150 "$program" "$@" </dev/null >"$work/out" 2>"$work/err")
  echo $?
}
fresh() {
  rm -rf "$1"
  cp -a "$station" "$1"
}
# calls_of JOURNAL RUN: the call lines of a run in the recording's journal.
calls_of() { jq -c --argjson k "$2" 'select(.run == $k and has("call"))' "$1" | wc -l; }
ends_of() { jq -c --argjson k "$2" 'select(.run == $k and .event == "end")' "$1" | wc -l; }

# The plain run, to compare with.
fresh "$work/plain"
plain_status=$(run "$build/HubFWUpdate" "$work/plain" /u)
cp "$work/out" "$work/plain.out"

# --- the lock held for 30 s in the middle of a run, then 12 s from before one --
slow=$work/slow
fresh "$slow"
jq '.hubs |= map(. + {updateMs: 1500})' "$slow/hubsim/bench.json" >"$work/b" && mv "$work/b" "$slow/hubsim/bench.json"
mkdir -p "$slow/hubrec"
(cd "$slow" && HUBSIM_DIR="$slow/hubsim" "$updater" /u </dev/null >"$work/held.out" 2>"$work/held.err"; echo $? >"$work/held.status") &
runner=$!
sleep 0.8 # the run is in its first write
flock -x "$slow/hubrec/lock" sleep 30 &
holder=$!
wait "$runner"
wait "$holder"
[ "$(cat "$work/held.status")" = "$plain_status" ] || fail "held mid-run: status $(cat "$work/held.status"), plain $plain_status"
cmp -s "$work/held.out" "$work/plain.out" || fail "held mid-run: the console differs from the plain run's"
[ ! -s "$work/held.err" ] || fail "held mid-run: the recorder said: $(cat "$work/held.err")"
journal=$slow/hubrec/journal.jsonl
{ [ "$(calls_of "$journal" 1)" = 4 ] && [ "$(ends_of "$journal" 1)" = 1 ]; } ||
  fail "held mid-run: the recording lacks calls or its end: $(cut -c1-80 "$journal")"

flock -x "$slow/hubrec/lock" sleep 12 &
holder=$!
sleep 0.3
status=$(run "$updater" "$slow" /u)
wait "$holder"
[ "$status" = 0 ] || fail "held from the start: status $status"
{ [ "$(calls_of "$journal" 2)" -gt 0 ] && [ "$(ends_of "$journal" 2)" = 1 ]; } ||
  fail "held from the start: run 2 is not recorded whole: $(cut -c1-80 "$journal")"
[ -z "$(find "$slow/hubrec" -name 'gap-*')" ] || fail "a gap file, with the lock let go in time"

# Whole: the replay says the same of both runs.
out=$("$root/scripts/replay.sh" "$slow/hubrec" "$station" 2>&1)
status=$?
{ [ $status = 0 ] && grep -q '^replay: the same: 2 runs (1, 2)$' <<<"$out"; } ||
  { fail "the replay of the held recording (status $status):"; tail -n 5 <<<"$out"; }

# --- a recording with a gap replays as incomplete -----------------------------
cp -r "$slow/hubrec" "$work/gapped"
jq -c 'select(.run == 2)' "$work/gapped/journal.jsonl" >"$work/gapped/gap-run-2-x.jsonl"
out=$("$root/scripts/replay.sh" "$work/gapped" "$station" 2>&1)
status=$?
{ [ $status = 2 ] && grep -q 'the recording is incomplete' <<<"$out"; } ||
  fail "a recording with a gap: status $status, not 2 with 'incomplete': $out"

# --- named pipes in the recording's place: no hang, the run as without ---------
for name in journal.jsonl bench.json; do
  dir=$work/fifo-${name%%.*}
  fresh "$dir"
  mkdir -p "$dir/hubrec"
  mkfifo "$dir/hubrec/$name"
  start=$SECONDS
  status=$(run "$updater" "$dir" /u)
  [ $((SECONDS - start)) -lt 10 ] || fail "$name a pipe: the run took $((SECONDS - start)) s"
  [ "$status" = "$plain_status" ] || fail "$name a pipe: status $status"
  cmp -s "$work/out" "$work/plain.out" || fail "$name a pipe: the console differs"
  cp "$work/err" "$dir.err"
done
# A pipe as the journal stops the recording, said once; a pipe as the bench
# is no bench: the run is recorded and the bench made afresh.
[ "$(grep -c 'journal.jsonl (not a disk file)' "$work/fifo-journal.err")" = 1 ] ||
  fail "a pipe as the journal: not said once: $(cat "$work/fifo-journal.err")"
[ -p "$work/fifo-journal/hubrec/journal.jsonl" ] || fail "the journal's pipe was replaced"
{ [ -f "$work/fifo-bench/hubrec/bench.json" ] &&
  [ "$(calls_of "$work/fifo-bench/hubrec/journal.jsonl" 1)" = 4 ]; } ||
  fail "a pipe as the bench: the run is not recorded"

# --- a journal whose last run number is out of range ---------------------------
for last in 2147483647 2000000000; do
  dir=$work/last-$last
  fresh "$dir"
  mkdir -p "$dir/hubrec"
  {
    printf '{"run":3,"event":"start"}\n'
    printf '{"run":%s,"event":"start","program":"x"}\n' "$last"
  } >"$dir/hubrec/journal.jsonl"
  status=$(/usr/bin/time -f '%M' -o "$work/rss" bash -c \
    "cd '$dir' && HUBSIM_DIR='$dir/hubsim' '$updater' /u </dev/null >'$work/out' 2>'$work/err'; echo \$?")
  [ "$status" = "$plain_status" ] || fail "last run $last: status $status: $(cat "$work/err")"
  [ "$(calls_of "$dir/hubrec/journal.jsonl" 4)" = 4 ] || fail "last run $last: run 4 not recorded"
  [ "$(cat "$dir/hubrec/last-run")" = 4 ] || fail "last run $last: last-run is $(cat "$dir/hubrec/last-run")"
  [ "$(cat "$work/rss")" -lt 65536 ] || fail "last run $last: the run took $(cat "$work/rss") KiB"
done

# --- a long journal: the run takes no more memory than on a short one -------------
dir=$work/long
fresh "$dir"
mkdir -p "$dir/hubrec"
line=$(printf '{"run":1,"call":"QZ_EnumHubInfo","out":"%0400d"}' 0)
yes "$line" | head -n 200000 >"$dir/hubrec/journal.jsonl" # about 90 MB
/usr/bin/time -f '%M' -o "$work/rss" bash -c \
  "cd '$dir' && HUBSIM_DIR='$dir/hubsim' '$updater' /u </dev/null >/dev/null 2>&1"
long_rss=$(cat "$work/rss")
dir=$work/short
fresh "$dir"
/usr/bin/time -f '%M' -o "$work/rss" bash -c \
  "cd '$dir' && HUBSIM_DIR='$dir/hubsim' '$updater' /u </dev/null >/dev/null 2>&1"
short_rss=$(cat "$work/rss")
[ "$long_rss" -lt $((short_rss + 8192)) ] || fail "a 90 MB journal: $long_rss KiB against $short_rss KiB"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "recorder: whole under a held lock, no hang on pipes, run numbers in range"
