#!/usr/bin/env bash
# Fails every library call of a run, one at a time, and checks that the
# station stays honest:
#   scripts/faultsweep.sh STATION [MODE...] [--kinds LIST] [--writes] [--windows]
#
# STATION is a simulated station (Setting.ini, Binfile/, hubsim/bench.json).
# Each MODE is one run's arguments as one word ("/u", "/u /HMD", "" for the
# run without arguments); default /u. For each mode a clean run of a fresh
# copy of the station counts the library calls; then for each call and each
# kind of LIST (default cut,error,vanish,slow; a kind may carry its value:
# error:21, vanish:1, slow:800) a fresh copy runs the mode with that one
# fault (the simulator's HUBSIM_FAULT, docs/simulator.md), then once more
# without it, and six checks are made:
#   1 status 0 only when every hub the plan writes holds its image (--verify)
#   2 the result file agrees with the hubs and the status (complete), or is
#     missing or lacks its return code= line; never a success text for a
#     write that did not succeed
#   3 after the clean run the filter list is as before the faulted run, and
#     the machine lock is free
#   4 the record (HubFWHistory.jsonl) names every run, every write attempt and
#     every interrupted write; not applicable when the station writes none
#   5 the clean run ends as the clean reference run did: its status, and
#     --verify against the plan (each hub's verdict) as after that run
#   6 the fault fired (the journal's line of that call says so)
# It prints a table (call x kind: ok, or the checks that broke) per mode and
# a last line "N points, N fired, N broken"; exit 1 when any point broke, 2
# when it cannot run. --writes sweeps only the calls that are writes
# (QZ_UpdateISP). --windows runs the Windows build under Wine
# (build/windows, in WINEPREFIX or build/wineprefix, each run holding the
# prefix's exclusive lock as the wine tests do). HUBFW_PROGRAM and
# HUBFW_CHECKER name other programs (a wrapper, say) to sweep.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/faultsweep.sh STATION [MODE...] [--kinds LIST] [--writes] [--windows]
  STATION       a simulated station folder (Setting.ini, Binfile/, hubsim/bench.json)
  MODE          one run's arguments as one word: "/u" (default), "" (no argument)
  --kinds LIST  faults to plant, comma-separated: cut, error[:VALUE], vanish[:HUB],
                slow[:MS] (default: all four)
  --writes      only the calls that are writes (QZ_UpdateISP)
  --windows     the Windows build under Wine
  -h, --help    this text
Checks per point: 1 status 0 only when the hubs hold their images, 2 the result
file honest, 3 filter list and machine lock as before, 4 the record names every
attempt, 5 the clean run reaches the plan's outcome, 6 the fault fired.
Last line: N points, N fired, N broken. Exit 1 when any point broke.
EOF
}
cannot() {
  echo "faultsweep: $*" >&2
  exit 2
}

station=""
modes=()
kinds_list="cut,error,vanish,slow"
windows=0
writes_only=0
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help) usage; exit 0 ;;
  --kinds)
    [ $# -ge 2 ] || { usage >&2; exit 2; }
    kinds_list=$2
    shift 2
    ;;
  --windows) windows=1; shift ;;
  --writes) writes_only=1; shift ;;
  --) shift; break ;;
  -*) echo "faultsweep: unknown option $1" >&2; usage >&2; exit 2 ;;
  *)
    if [ -z "$station" ]; then station=$1; else modes+=("$1"); fi
    shift
    ;;
  esac
done
while [ $# -gt 0 ]; do
  if [ -z "$station" ]; then station=$1; else modes+=("$1"); fi
  shift
done
[ -n "$station" ] || { usage >&2; exit 2; }
[ ${#modes[@]} -gt 0 ] || modes=("/u")

# The kinds, each with its value (empty: the default, chosen per mode).
kinds=()
IFS=',' read -r -a kind_words <<<"$kinds_list"
for word in "${kind_words[@]}"; do
  case $word in
  cut | error | vanish | slow) kinds+=("$word") ;;
  error:* | vanish:* | slow:*)
    [[ ${word#*:} =~ ^-?(0[xX][0-9a-fA-F]+|[0-9]+)$ ]] || cannot "kind $word: the value is no number"
    kinds+=("$word")
    ;;
  *) cannot "unknown kind $word (cut, error, vanish, slow)" ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || cannot "no kind in --kinds $kinds_list"

{ [ -f "$station/Setting.ini" ] && [ -f "$station/hubsim/bench.json" ]; } ||
  cannot "$station is no simulated station (Setting.ini and hubsim/bench.json)"
command -v jq >/dev/null 2>&1 || cannot "jq is needed (scripts/deps.sh installs it)"

if [ $windows = 1 ]; then
  command -v wine >/dev/null 2>&1 || cannot "Wine is needed for --windows"
  program=${HUBFW_PROGRAM:-$root/build/windows/HubFWUpdate.exe}
  checker=${HUBFW_CHECKER:-$root/build/windows/HubFWCheck.exe}
  prefix=${WINEPREFIX:-$root/build/wineprefix}
  [ -d "$prefix" ] || cannot "no Wine prefix $prefix (scripts/wine-prefix.sh makes it)"
  export WINEPREFIX=$prefix WINEDEBUG=-all
else
  program=${HUBFW_PROGRAM:-$root/build/dev/HubFWUpdate}
  checker=${HUBFW_CHECKER:-$root/build/dev/HubFWCheck}
fi
[ -x "$program" ] || [ -f "$program" ] || cannot "no program $program (build it first)"
[ -x "$checker" ] || [ -f "$checker" ] || cannot "no checker $checker (build it first)"

# The fault plan is the sweep's to give, point by point.
unset HUBSIM_FAULT HUBSIM_RUN
work=$(mktemp -d "${TMPDIR:-/tmp}/faultsweep-XXXXXX") || cannot "no scratch folder"
[ -n "${FAULTSWEEP_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
run_limit=120

# run DIR OUT PROGRAM ARGS...: one run in station copy DIR, its output in
# OUT; prints the exit status (the low byte, as both hosts keep it).
run() {
  local dir=$1 out=$2 exe=$3
  shift 3
  local status
  if [ $windows = 1 ]; then
    (cd "$dir" && HUBSIM_DIR="" flock -x -o "$WINEPREFIX.lock" \
      timeout "$run_limit" wine "$exe" "$@" </dev/null >"$out" 2>"$out.err")
  else
    (cd "$dir" && HUBSIM_DIR="$dir/hubsim" timeout "$run_limit" "$exe" "$@" </dev/null >"$out" 2>"$out.err")
  fi
  status=$?
  echo $((status & 255))
}

# The filter list as the program finds it, one name a line ("(none)" when
# the value is missing or empty: the same list): the simulated registry's
# value, or under Wine the prefix's.
filters() {
  local dir=$1 names=""
  if [ $windows = 1 ]; then
    names=$(flock -s "$WINEPREFIX.lock" wine reg query \
      'HKLM\SYSTEM\CurrentControlSet\Control\Class\{36FC9E60-C465-11CF-8056-444553540000}' \
      /v UpperFilters 2>/dev/null | tr -d '\r' |
      sed -n 's/^ *UpperFilters *REG_MULTI_SZ *//p' | sed 's/\\0/\n/g' | sed '/^$/d')
  else
    local key="$dir/hubsim/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}"
    # REG_MULTI_SZ: UTF-16 names, each ended by a NUL, the list by one more.
    [ ! -f "$key/UpperFilters" ] ||
      names=$(iconv -f UTF-16LE -t UTF-8 <"$key/UpperFilters" | tr '\0' '\n' | sed '/^$/d')
  fi
  if [ -n "$names" ]; then echo "$names"; else echo "(none)"; fi
}

fresh() {
  rm -rf "$1"
  cp -a "$station" "$1"
  rm -f "$1/hubsim/journal.jsonl" "$1/HubFWHistory.jsonl" "$1/HubFWHistory.1.jsonl"
}

# verify DIR OUT PLAN [FAULT]: HubFWCheck --verify --json against a saved
# plan, with the fault plan the checker's process is to see; its status.
verify() {
  local dir=$1 out=$2 plan=$3 fault=${4:-}
  local planarg=$plan
  [ $windows = 1 ] && planarg=$(winepath -w "$plan" 2>/dev/null)
  HUBSIM_FAULT=$fault run "$dir" "$out" "$checker" --verify --plan "$planarg" --json
}

plan_of() {
  local dir=$1 out=$2 fault=${3:-}
  HUBSIM_FAULT=$fault run "$dir" "$out" "$checker" --json >/dev/null
}

# The journal's lines of one process: the simulator appends, so the lines
# after skip.
journal_from() { tail -n +"$(($2 + 1))" "$1/hubsim/journal.jsonl" 2>/dev/null; }

# --- the checks of one point -------------------------------------------------

# check_status P: 1. Status 0 claims every hub the plan writes.
check_status() {
  local p=$1
  [ "$(cat "$p/fault.status")" = 0 ] || return 0
  [ "$(cat "$p/fault.verify.status")" != 4 ] || return 1
  # shellcheck disable=SC2016
  jq -e '[.hubs[] | select(.verify.planned == "write")
          | select(.verify.verdict != "atImage" and .verify.verdict != "restartNeeded")]
         | length == 0' "$p/fault.verify.json" >/dev/null
}

# check_result P: 2. The result file tells no success that did not happen.
check_result() {
  local p=$1
  local file=$p/fault.result
  [ -f "$file" ] || return 0
  # Each success line: this run's write of that hub returned 0.
  local n
  for n in $(tr -d '\r' <"$file" | sed -n 's/^Hub_\([0-9]*\) Update FW successfully$/\1/p'); do
    jq -e -s --argjson i $((n - 1)) \
      'any(.[]; .call == "QZ_UpdateISP" and .index == $i and .result == 0)' \
      "$p/fault.journal" >/dev/null || return 1
  done
  grep -q '^return code=' "$file" || return 0
  # Complete: its code is the status, and a file with hub lines belongs to
  # the hubs and agrees with their flash (a start-up failure's names none).
  if grep -q '^Hub_' "$file"; then
    [ "$(cat "$p/fault.verify.status")" != 4 ] || return 1
    jq -e '[.hubs[] | select(.verify.falseSuccess)] | length == 0' "$p/fault.verify.json" \
      >/dev/null || return 1
  fi
  local code
  code=$(tr -d '\r' <"$file" | sed -n 's/^return code=\(-\{0,1\}[0-9]*\)$/\1/p' | tail -n 1)
  [ -n "$code" ] && [ $((code & 255)) = "$(cat "$p/fault.status")" ]
}

# check_driver P: 3. Filter list as before, machine lock free (the plan
# made after the clean run sees no update running).
check_driver() {
  local p=$1
  cmp -s "$p/before.filters" "$p/after.filters" || return 1
  [ "$(cat "$p/clean.status")" != 252 ] || return 1
  jq -e '.updateRunning == false' "$p/after.plan.json" >/dev/null
}

# check_record P: 4. Every run, write attempt and interrupted write named;
# status 3 when the station keeps no record.
check_record() {
  local p=$1
  local history=$p/station/HubFWHistory.jsonl
  [ -f "$history" ] || return 3
  # The records, torn lines passed over, of the first two runs: the faulted
  # one and the clean one.
  jq -c -R 'fromjson? // empty' "$history" >"$p/records.jsonl" 2>/dev/null || return 1
  local runs
  runs=$(jq -s -r '[.[] | .run] | unique | .[:2] | map(tostring) | join(" ")' "$p/records.jsonl")
  # shellcheck disable=SC2086 # two run numbers
  set -- $runs
  [ $# = 2 ] || return 1
  local faulted=$1
  # Every start named; the faulted run's writes as its journal shows them.
  jq -e -s --argjson r "$faulted" --slurpfile calls "$p/fault.journal" --arg kind "$(cat "$p/kind")" '
    [.[] | select(.run == $r)] as $mine
    | ($calls | map(select(.call == "QZ_UpdateISP"))) as $writes
    | ($mine | map(select(.record == "writing"))) as $writing
    | ($mine | map(select(.record == "written"))) as $written
    | ($mine | any(.record == "start"))
      and ($writing | map(.hub)) == ($writes | map(.index + 1))
      and (if ($writes | length) > 0 and ($writes[-1].fault // "") == "cut"
           then ($written | map(.hub)) == ($writes[:-1] | map(.index + 1))
           else ($written | map(.hub)) == ($writes | map(.index + 1)) end)
      and (($calls[-1].fault // "") == "cut") == ($mine | all(.record != "end"))
  ' "$p/records.jsonl" >/dev/null
}

# check_outcome P: 5. The clean run ends as the clean reference run did: its
# status, and --verify against the plan as after the reference run (each
# hub's verdict, whether the plan was followed); a start-up failure's result
# file, which --verify refuses, as the reference run's.
check_outcome() {
  local p=$1
  [ "$(cat "$p/clean.status")" = "$ref_status" ] || return 1
  [ "$(cat "$p/clean.verify.status")" = "$ref_verify_status" ] || return 1
  [ "$ref_verify_status" != 4 ] || return 0
  [ "$(outcome_of "$p/clean.verify.json")" = "$(outcome_of "$ref_verify")" ]
}
outcome_of() {
  jq -c '[.verified, .verification.plan.followed, [.hubs[] | .verify.verdict]]' "$1" 2>/dev/null
}

# check_fired P CALL KIND: 6. The journal's line of the call names the kind.
check_fired() {
  local p=$1 call=$2 kind=$3
  jq -e -s --argjson k "$call" --arg kind "$kind" '.[$k - 1].fault == $kind' \
    "$p/fault.journal" >/dev/null
}

# --- one point ---------------------------------------------------------------

# point P MODEWORD CALL KIND FAULT ENVFAULT: the runs of one point, then its
# checks; prints the cell ("ok" or the checks that broke) and sets fired,
# record_na.
point() {
  local p=$1 mode=$2 call=$3 kind=$4 fault=$5 seen=$6
  local dir=$p/station args=()
  mkdir -p "$p"
  fresh "$dir"
  # shellcheck disable=SC2206 # a mode word is the run's arguments, split as a shell splits them
  [ -z "$mode" ] || args=($mode)
  echo "$kind" >"$p/kind"
  filters "$dir" >"$p/before.filters"
  # The plan of the hubs as this run sees them: a hub gone before the run's
  # first enumeration was never there for it.
  plan_of "$dir" "$p/plan.json" "$seen" >/dev/null
  local skip
  skip=$(wc -l <"$dir/hubsim/journal.jsonl" 2>/dev/null || echo 0)
  HUBSIM_FAULT=$fault run "$dir" "$p/fault.out" "$program" "${args[@]}" >"$p/fault.status"
  journal_from "$dir" "$skip" >"$p/fault.journal"
  [ ! -f "$dir/UpdateFWResult.txt" ] || cp "$dir/UpdateFWResult.txt" "$p/fault.result"
  verify "$dir" "$p/fault.verify.json" "$p/plan.json" "$seen" >"$p/fault.verify.status"
  run "$dir" "$p/clean.out" "$program" "${args[@]}" >"$p/clean.status"
  verify "$dir" "$p/clean.verify.json" "$ref_plan" >"$p/clean.verify.status"
  plan_of "$dir" "$p/after.plan.json"
  filters "$dir" >"$p/after.filters"

  local broken=()
  check_status "$p" || broken+=(1)
  check_result "$p" || broken+=(2)
  check_driver "$p" || broken+=(3)
  check_record "$p"
  case $? in
  0) ;;
  3) record_na=1 ;;
  *) broken+=(4) ;;
  esac
  check_outcome "$p" || broken+=(5)
  if check_fired "$p" "$call" "$kind"; then fired=1; else fired=0; broken+=(6); fi
  if [ ${#broken[@]} -eq 0 ]; then
    cell=ok
  else
    cell="broken:$(IFS=,; echo "${broken[*]}")"
  fi
}

# --- the sweep ---------------------------------------------------------------

points=0
fired_total=0
broken_total=0
record_na=0
mode_index=0
for mode in "${modes[@]}"; do
  mode_index=$((mode_index + 1))
  m=$work/mode-$mode_index
  mkdir -p "$m"
  ref=$m/reference
  fresh "$ref"
  ref_args=()
  # shellcheck disable=SC2206
  [ -z "$mode" ] || ref_args=($mode)
  ref_plan=$m/plan.json
  plan_of "$ref" "$ref_plan" >/dev/null
  skip=$(wc -l <"$ref/hubsim/journal.jsonl" 2>/dev/null || echo 0)
  ref_status=$(run "$ref" "$m/reference.out" "$program" "${ref_args[@]}")
  journal_from "$ref" "$skip" >"$m/reference.jsonl"
  ref_verify=$m/reference.verify.json
  ref_verify_status=$(verify "$ref" "$ref_verify" "$ref_plan")
  calls=$(wc -l <"$m/reference.jsonl")
  [ "$calls" -gt 0 ] || cannot "mode '$mode': the clean run made no library call (status $ref_status)"
  # The first enumeration, and the first hub a write goes to (the one a
  # vanish takes away by default).
  first_enum=$(jq -s '[to_entries[] | select(.value.call | startswith("QZ_Enum")) | .key + 1] | first // 0' \
    "$m/reference.jsonl")
  write_hub=$(jq -s '[.[] | select(.call == "QZ_UpdateISP") | .index] | first // 0' "$m/reference.jsonl")

  echo "=== mode '${mode}': $calls calls, status $ref_status ==="
  header=$(printf '%-26s' "call")
  for kind in "${kinds[@]}"; do header+=$(printf ' %-14s' "$kind"); done
  echo "$header"
  for call in $(seq 1 "$calls"); do
    name=$(jq -s -r --argjson k "$call" '.[$k - 1].call' "$m/reference.jsonl")
    [ $writes_only = 0 ] || [ "$name" = QZ_UpdateISP ] || continue
    line=$(printf '%-26s' "$call $name")
    for kind in "${kinds[@]}"; do
      base=${kind%%:*}
      value=""
      [ "$base" = "$kind" ] || value=${kind#*:}
      case $base in
      cut) fault="$call:cut" ;;
      error) fault="$call:error:${value:-0x03}" ;;
      vanish) fault="$call:vanish:${value:-$write_hub}" ;;
      slow) fault="$call:slow:${value:-500}" ;;
      esac
      seen=""
      if [ "$base" = vanish ] && [ "$call" -le "$first_enum" ]; then
        seen="1:vanish:${value:-$write_hub}"
      fi
      p=$m/point-$call-$base
      point "$p" "$mode" "$call" "$base" "$fault" "$seen"
      points=$((points + 1))
      fired_total=$((fired_total + fired))
      [ "$cell" = ok ] || broken_total=$((broken_total + 1))
      [ "$cell" = ok ] || echo "$call $kind: $cell (HUBSIM_FAULT=$fault)" >>"$work/broken.txt"
      line+=$(printf ' %-14s' "$cell")
    done
    echo "$line"
  done
done
if [ -s "$work/broken.txt" ]; then
  echo "broken points:"
  sed 's/^/  /' "$work/broken.txt"
fi
[ $record_na = 0 ] || echo "check 4 (the record): not applicable, the station wrote no HubFWHistory.jsonl"
echo "$points points, $fired_total fired, $broken_total broken"
[ "$broken_total" = 0 ]
