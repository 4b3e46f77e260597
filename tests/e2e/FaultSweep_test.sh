#!/usr/bin/env bash
# scripts/faultsweep.sh against programs with a fault planted: a wrapper
# around the updater that does one dishonest thing, case by case, must make
# the sweep name the check it breaks; the honest updater breaks none. Also
# its usage, and that wrong arguments touch nothing.
#   tests/e2e/FaultSweep_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
root=$1
build=$2
sweep=$root/scripts/faultsweep.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-faultsweep-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$root/scripts/make-station.sh" "$work/station" "$build/hubfw_imagegen" >/dev/null || exit 1

# --- usage and refusals: nothing touched --------------------------------------
if out=$("$sweep" --help 2>&1); then
  grep -q '^usage: scripts/faultsweep.sh STATION' <<<"$out" || fail "--help: $out"
else
  fail "--help: not status 0: $out"
fi
for args in "--bogus $work/station" "$work/station --kinds cut,burn" "$work/station --kinds" \
  "$work/nostation /u"; do
  # shellcheck disable=SC2086
  "$sweep" $args >"$work/out" 2>&1
  status=$?
  [ $status = 2 ] || fail "$args: status $status, not 2: $(cat "$work/out")"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$args: a scratch folder was made: $(ls "$TMPDIR")"
done
[ ! -e "$work/station/hubsim/journal.jsonl" ] || fail "a refused sweep ran the station"

# --- planted faults -----------------------------------------------------------
# The wrapper runs the real updater, then does what PLANT says.
cat >"$work/wrapper.sh" <<'EOF'
#!/usr/bin/env bash
journal=$HUBSIM_DIR/journal.jsonl
skip=$(wc -l <"$journal" 2>/dev/null || echo 0)
# The updater's own record is off: the record the sweep reads is the one a
# plant makes below (or none at all).
case $PLANT in
unfired) env -u HUBSIM_FAULT HUBFW_HISTORY=0 "$REAL" "$@" ;;
*) HUBFW_HISTORY=0 "$REAL" "$@" ;;
esac
status=$?
calls=$(tail -n +"$((skip + 1))" "$journal" 2>/dev/null)
result=UpdateFWResult.txt
faulted=${HUBSIM_FAULT:+yes}
case $PLANT in
# The success line written before the write's result is known.
early-success)
  [ ! -f $result ] || sed -i 's/Update FW Failed/Update FW successfully/' $result
  last=$(tail -n 1 <<<"$calls")
  if [ "$(jq -r '.fault // ""' <<<"$last")" = cut ] && [ "$(jq -r .call <<<"$last")" = QZ_UpdateISP ]; then
    printf 'Hub_%d Update FW successfully\r\n' "$(($(jq .index <<<"$last") + 1))" >>$result
  fi
  ;;
# A failed run that says 0.
status-zero) status=0 ;;
# The faulted run leaves the filter list behind it changed.
filter-left)
  if [ -n "$faulted" ]; then
    rm -f "$HUBSIM_DIR/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}/UpperFilters"
  fi
  ;;
# The clean run after a fault does not reach the plan's outcome.
clean-fails)
  if [ -n "$faulted" ]; then touch .faulted; elif [ -f .faulted ]; then status=1; fi
  ;;
# A record of the runs, made from the journal: whole, or without the
# interrupted write.
record | record-drops-cut)
  history=HubFWHistory.jsonl
  touch $history
  run=$(($(jq -s '[.[].run] | max // 0' $history) + 1))
  jq -c -n --argjson r "$run" --arg plant "$PLANT" '
    [inputs] as $calls
    | ($calls | map(select(.call == "QZ_UpdateISP"))) as $writes
    | (($calls[-1].fault // "") == "cut") as $cut
    | {schema: 1, record: "start", run: $r},
      ($writes | to_entries[] | .value as $w
       | if $cut and .key == ($writes | length) - 1 then
           (if $plant == "record" then {schema: 1, record: "writing", run: $r, hub: ($w.index + 1)}
            else empty end)
         else {schema: 1, record: "writing", run: $r, hub: ($w.index + 1)},
              {schema: 1, record: "written", run: $r, hub: ($w.index + 1), result: $w.result}
         end),
      (if $cut then empty else {schema: 1, record: "end", run: $r, status: 0} end)
  ' <<<"$calls" >>$history
  ;;
esac
exit $status
EOF
chmod +x "$work/wrapper.sh"

# plant KINDS: sweeps /u with the wrapper; the sweep's status and the broken
# points' lines (call, kind, checks) in $work/plant.out.
plant() {
  PLANT=$1 REAL=$build/HubFWUpdate HUBFW_PROGRAM=$work/wrapper.sh HUBFW_CHECKER=$build/HubFWCheck \
    "$sweep" "$work/station" /u --kinds "$2" >"$work/plant.out" 2>&1
  echo $?
}
# broken_set: "CALL KIND:CHECKS" for each broken point, one line each.
broken_set() {
  sed -n 's/^  \([0-9]*\) \([a-z]*\)[^:]*: broken:\([0-9,]*\) .*/\1 \2:\3/p' "$work/plant.out" | sort
}

# Each case: the plant, the kinds swept, the broken points it must give
# (calls 3 and 4 are the bundled station's writes), the last line.
while IFS='|' read -r name kinds expect last; do
  status=$(plant "$name" "$kinds")
  got=$(broken_set | paste -sd ' ')
  if [ "$got" != "$expect" ] || ! grep -qx "$last" "$work/plant.out"; then
    fail "plant $name: broken points '$got', expected '$expect'; the sweep said:"
    sed 's/^/  | /' "$work/plant.out"
  fi
  want=1
  [ -n "$expect" ] || want=0
  [ "$status" = $want ] || fail "plant $name: status $status, expected $want"
done <<'EOF'
none|cut,error,vanish,slow||16 points, 16 fired, 0 broken
early-success|cut,error|3 cut:2 3 error:2 4 cut:2 4 error:2|8 points, 8 fired, 4 broken
status-zero|error|1 error:1,2 2 error:1,2 3 error:1,2 4 error:1,2|4 points, 4 fired, 4 broken
filter-left|slow|1 slow:3,5 2 slow:3,5 3 slow:3,5 4 slow:3,5|4 points, 4 fired, 4 broken
clean-fails|cut|1 cut:5 2 cut:5 3 cut:5 4 cut:5|4 points, 4 fired, 4 broken
unfired|slow,vanish|1 slow:6 1 vanish:1,2,6 2 slow:6 2 vanish:1,2,6 3 slow:6 3 vanish:6 4 slow:6 4 vanish:6|8 points, 0 fired, 8 broken
record|cut,error||8 points, 8 fired, 0 broken
record-drops-cut|cut,error|3 cut:4 4 cut:4|8 points, 8 fired, 2 broken
EOF

# Without a record check 4 is said not to apply; with one it is not.
plant none cut >/dev/null
grep -q '^check 4 (the record): not applicable' "$work/plant.out" || fail "no record: check 4 not said to be not applicable"
plant record cut >/dev/null
! grep -q 'not applicable' "$work/plant.out" || fail "with a record: check 4 said not to apply"

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "faultsweep: every planted fault named by its check"
