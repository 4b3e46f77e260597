#!/usr/bin/env bash
# The simulator's fault plan through the program, on the bundled station's
# /u (calls: 1 QZ_GetAPIVersion, 2 QZ_EnumHubInfo, 3 the write of bench hub
# 2, 4 the write of bench hub 1): each kind does what docs/simulator.md says,
# the journal names the fault that fired, a cut write leaves the flash model,
# the bench form and the environment, and a malformed plan.
#   SimFaults_test.sh <dev build folder> [<windows build folder>]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
win=""
[ $# -ge 2 ] && win=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-simfaults-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
"$root/scripts/make-station.sh" "$work/station" "$build/hubfw_imagegen" >/dev/null || exit 1
if [ -n "$win" ]; then
  export WINEDEBUG=-all
  prefix=${WINEPREFIX:-$win/../wineprefix}
fi

# run DIR [ARG...] with HUBSIM_FAULT as the caller set it: status echoed,
# console in $work/out, standard error in $work/err.
run() {
  local dir=$1
  shift
  if [ -n "$win" ]; then
    (cd "$dir" && HUBSIM_DIR="" WINEPREFIX="$prefix" flock -x -o "$prefix.lock" \
      timeout 120 wine "$win/HubFWUpdate.exe" "$@" </dev/null >"$work/out" 2>"$work/err")
  else
    (cd "$dir" && HUBSIM_DIR="$dir/hubsim" timeout 120 "$build/HubFWUpdate" "$@" </dev/null \
      >"$work/out" 2>"$work/err")
  fi
  echo $?
}
fresh() {
  rm -rf "$work/s"
  cp -a "$work/station" "$work/s"
}
# jline K FILTER: jq FILTER on the journal's line K.
jline() { sed -n "$1p" "$work/s/hubsim/journal.jsonl" | jq -c "$2"; }
hub() { jq -c ".hubs[$1] | [.fwVer, .flashVer]" "$work/s/hubsim/bench.json"; }

fresh
plain=$(run "$work/s" /u)
cp "$work/s/hubsim/journal.jsonl" "$work/plain.jsonl"
[ "$plain" = 0 ] || fail "the plain run: status $plain"

# Each case: the plan, the status, then checks as "LINE|FILTER|EXPECTED"
# (line 0: the bench, FILTER on it; line t: the run took at least FILTER
# seconds). Hub 3's bit in the failure mask is 4, hub 2's is 2.
while IFS='#' read -r plan status checks; do
  fresh
  start=$SECONDS
  got=$(HUBSIM_FAULT=$plan run "$work/s" /u)
  took=$((SECONDS - start))
  [ "$got" = "$status" ] || fail "$plan: status $got, expected $status"
  IFS=';' read -r -a list <<<"$checks"
  for check in "${list[@]}"; do
    IFS='|' read -r line filter expected <<<"$check"
    if [ "$line" = 0 ]; then
      value=$(jq -c "$filter" "$work/s/hubsim/bench.json")
    elif [ "$line" = t ]; then
      value=$took
      [ "$took" -ge "$filter" ] && value=$expected
    else
      value=$(jline "$line" "$filter")
    fi
    [ "$value" = "$expected" ] || fail "$plan: $check gave $value"
  done
done <<'EOF'
1:cut#137#1|.|{"call":"QZ_GetAPIVersion","apiVersion":null,"fault":"cut"};0|.hubs[2].fwVer|"0x0210"
2:cut#137#2|[.call, .hubCount, .fault]|["QZ_EnumHubInfo",null,"cut"]
3:cut#137#3|[.index, .result, .fault]|[2,null,"cut"];0|[.hubs[2].fwVer, .hubs[2].flashVer]|["0x0000","0x0000"];0|.hubs[1].fwVer|"0x0120";0|.hubs[2].afterUpdate.fwVer|"0x0211"
1:error:5#254#1|.|{"call":"QZ_GetAPIVersion","apiVersion":null,"fault":"error"}
2:error:0x7#255#2|[.hubCount, .fault]|[null,"error"]
3:error:0x15#4#3|[.index, .result, .fault]|[2,21,"error"];4|[.index, .result, has("fault")]|[1,0,false];0|.hubs[2].fwVer|"0x0210";0|.hubs[1].fwVer|"0x0121"
2:vanish:2#0#2|[.hubCount, .fault]|[3,"vanish"];3|[.index, .path]|[1,".\\Binfile\\\\DOCK_USB3.BIN"];0|.hubs[2].fwVer|"0x0210"
4:vanish:1#2#3|[.index, .result, has("fault")]|[2,0,false];4|[.index, .result, .fault]|[1,3,"vanish"];0|.hubs[1].fwVer|"0x0120"
3:vanish:2#4#3|[.index, .result, .fault]|[2,3,"vanish"]
3:slow:1500#0#3|[.result, .fault]|[0,"slow"];t|1|slow
EOF

# The journal lines of the calls whose fault did not fire are the plain run's.
fresh
HUBSIM_FAULT=3:slow:10 run "$work/s" /u >/dev/null
diff <(sed -n '1,2p;4p' "$work/s/hubsim/journal.jsonl") <(sed -n '1,2p;4p' "$work/plain.jsonl") >/dev/null ||
  fail "the lines of calls without a fault differ from the plain run's"

# The bench form; the environment wins over it when set and not empty.
fresh
jq '.faults = [{"call": 3, "kind": "error", "value": "0x15"}]' "$work/s/hubsim/bench.json" >"$work/b" &&
  mv "$work/b" "$work/s/hubsim/bench.json"
cp "$work/s/hubsim/bench.json" "$work/faulted-bench.json"
[ "$(HUBSIM_FAULT="" run "$work/s" /u)" = 4 ] || fail "the bench's faults: the write did not fail"
[ "$(jline 3 .fault)" = '"error"' ] || fail "the bench's faults: no fault on line 3"
rm "$work/s/hubsim/journal.jsonl"
cp "$work/faulted-bench.json" "$work/s/hubsim/bench.json"
[ "$(HUBSIM_FAULT=4:slow:1 run "$work/s" /u)" = 0 ] || fail "the environment did not win over the bench"
{ [ "$(jline 4 .fault)" = '"slow"' ] && [ "$(jline 3 'has("fault")')" = false ]; } ||
  fail "the environment's plan did not replace the bench's"

# A malformed plan: said once, no fault fires, the run as without it.
for plan in "1:burn" "3:cut;3:slow:1" "3:cut;"; do
  fresh
  status=$(HUBSIM_FAULT=$plan run "$work/s" /u)
  [ "$status" = 0 ] || fail "malformed $plan: status $status"
  [ "$(grep -c '^hub simulator: malformed fault plan' "$work/err")" = 1 ] ||
    fail "malformed $plan: not said once: $(cat "$work/err")"
  cmp -s "$work/s/hubsim/journal.jsonl" "$work/plain.jsonl" || fail "malformed $plan: the journal differs"
done
fresh
jq '.faults = {"call": 3}' "$work/s/hubsim/bench.json" >"$work/b" && mv "$work/b" "$work/s/hubsim/bench.json"
status=$(run "$work/s" /u)
{ [ "$status" = 0 ] && grep -q 'malformed fault plan (faults is not an array)' "$work/err"; } ||
  fail "a malformed faults member: status $status, $(cat "$work/err")"

# A run's answers from runs/N.json: a cut write tears the run's file, not
# the bench.
fresh
mkdir -p "$work/s/hubsim/runs"
jq '{hubs: .hubs}' "$work/station/hubsim/bench.json" >"$work/s/hubsim/runs/2.json"
cp "$work/s/hubsim/bench.json" "$work/top.json"
status=$(HUBSIM_RUN=2 HUBSIM_FAULT=3:cut run "$work/s" /u)
[ "$status" = 137 ] || fail "a run's file: status $status"
cmp -s "$work/s/hubsim/bench.json" "$work/top.json" || fail "a cut write in run 2 changed bench.json"
[ "$(jq -c '.hubs[2] | [.fwVer, .flashVer]' "$work/s/hubsim/runs/2.json")" = '["0x0000","0x0000"]' ] ||
  fail "a cut write in run 2 did not tear runs/2.json: $(jq -c '.hubs[2]' "$work/s/hubsim/runs/2.json")"

# A run's file that gives no hubs: the top-level hubs answer, and a cut write
# tears them in bench.json; the run's file is left as it was.
fresh
mkdir -p "$work/s/hubsim/runs"
echo '{"apiVersion": 834}' >"$work/s/hubsim/runs/2.json"
status=$(HUBSIM_RUN=2 HUBSIM_FAULT=3:cut run "$work/s" /u)
[ "$status" = 137 ] || fail "a run's file without hubs: status $status"
[ "$(hub 2)" = '["0x0000","0x0000"]' ] || fail "a run's file without hubs: bench.json's hub 2 is $(hub 2)"
[ "$(cat "$work/s/hubsim/runs/2.json")" = '{"apiVersion": 834}' ] || fail "a run's file without hubs was rewritten"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the fault plan: every kind as documented"
