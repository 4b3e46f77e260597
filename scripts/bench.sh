#!/usr/bin/env bash
# Benchmark: builds the release preset, generates the benchmark stations
# (bench/stationgen.cpp) and runs each mode of HubFWUpdate and of the
# baseline (bench/baseline.cpp, the least work the mode needs) on them.
# Prints per station and mode the median wall time of several runs, the
# files opened, bytes read and system calls of one run under strace, the
# peak memory, and the program's ratio to the baseline; then, for each run
# that wrote a debug log, the log's floor: the time its lines take when each
# is only appended by its own open, write and close (bench/appendfloor.cpp).
# It measures only: no time is asserted.
#
#   scripts/bench.sh [--runs N] [--stations "images1000 hubnumber20 ..."]
#                    [--checker-stations "notes20 nokind100000 ..."]
#
# Stations: imagesN (32 hubs, HUBNumber 32 with a chain entry each, 100
# target lines, N images of 64 KiB, debug log on, FWCompare=1) for N = 8,
# 128, 1000, 5000; hubnumberL (the same hubs and 8 images, [HUBModule]
# opening with L lines HUBNumber=255 and the full chain of 255 entries) for
# L = 1, 20, 100; nologL (hubnumberL with the debug log off).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=5
stations="images8 images128 images1000 images5000 hubnumber1 hubnumber20 hubnumber100"
stations+=" nolog1 nolog20 nolog100"
while [ $# -gt 0 ]; do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --stations) stations=$2; shift 2 ;;
  --checker-stations) checker_stations=$2; shift 2 ;;
  *) echo "usage: scripts/bench.sh [--runs N] [--stations \"NAME ...\"]" >&2; exit 2 ;;
  esac
done
modes="/i /u /fwb /fwc"

bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" \
  --target HubFWUpdate QZRHubAPI hubfw_stationgen hubfw_baseline hubfw_appendfloor >/dev/null
bin="$root/build/release"
work="$root/build/bench"
mkdir -p "$work"

make_station() { # name -> folder
  local name=$1 dir="$work/$1"
  case $name in
  images*) "$bin/hubfw_stationgen" "$dir" "${name#images}" ;;
  hubnumber*) "$bin/hubfw_stationgen" "$dir" 8 "${name#hubnumber}" ;;
  nolog*) "$bin/hubfw_stationgen" "$dir" 8 "${name#nolog}" nolog ;;
  *) echo "bench: unknown station $name" >&2; exit 2 ;;
  esac
}

# One run in the station with standard input closed and the console thrown
# away; prints "<wall ms> <peak KB>".
timed_run() {
  local dir=$1; shift
  rm -f "$dir/hubsim/journal.jsonl"
  local start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" "$@" </dev/null >/dev/null 2>&1) || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$work/peak")"
}

# One run under strace; prints "<files opened> <bytes read> <system calls>".
traced_run() {
  local dir=$1; shift
  rm -f "$dir/hubsim/journal.jsonl"
  (cd "$dir" && strace -f -qq -s 0 -o "$work/trace" "$@" </dev/null >/dev/null 2>&1) || true
  awk '
    / = [0-9]+$|resumed>.* = [0-9]+/ { ok = 1 } !/ = [0-9]+/ { ok = 0 }
    { calls++ }
    /<unfinished \.\.\.>$/ { calls--; next }
    ok && /(^|[ ])(openat|open)\(|<\.\.\. (openat|open) resumed>/ { opened++ }
    ok && /(^|[ ])(read|pread64|readv)\(|<\.\.\. (read|pread64|readv) resumed>/ {
      n = $NF; bytes += n }
    END { printf "%d %d %d\n", opened, bytes, calls }' "$work/trace"
}

# Several timed runs and one traced run of a command in a station; prints
# "<median wall us> <largest peak KB> <files opened> <bytes read> <calls>".
measure() {
  local dir=$1; shift
  local samples first
  # A run of over a second is taken three times at most.
  first=$(timed_run "$dir" "$@")
  local count=$runs
  if [ "${first%% *}" -gt 1000000 ] && [ "$count" -gt 3 ]; then count=3; fi
  samples=$(echo "$first"; for _ in $(seq 2 "$count"); do timed_run "$dir" "$@"; done)
  local us peak
  us=$(cut -d' ' -f1 <<<"$samples" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  peak=$(cut -d' ' -f2 <<<"$samples" | sort -n | tail -n 1)
  echo "$us $peak $(traced_run "$dir" "$@")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
kb() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1024 }'; }

# The median of three runs of appendfloor on a log, in microseconds.
log_floor() {
  local log=$1
  for _ in 1 2 3; do "$bin/hubfw_appendfloor" "$log" "$work/floor.log"; done |
    sort -n | awk 'NR == 2'
}

declare -A wall floor
floors=()
mismatch=0
echo
echo "HubFWUpdate (program) against the baseline: wall time the median of $runs runs (3 when one takes over 1 s);"
echo "files opened, KB read and system calls from one run under strace; peak resident memory."
echo
printf '| %-12s | %-4s | %10s | %11s | %5s | %13s | %17s | %15s | %13s |\n' station mode \
  "program ms" "baseline ms" ratio "files opened" "KB read" "system calls" "peak KB"
echo "|--------------|------|------------|-------------|-------|---------------|-------------------|-----------------|---------------|"
for name in $stations; do
  make_station "$name"
  dir="$work/$name"
  for mode in $modes; do
    read -r p_us p_peak p_opened p_bytes p_calls < <(measure "$dir" "$bin/HubFWUpdate" "$mode")
    cat "$dir"/*.txt >"$work/result.program" 2>/dev/null || : >"$work/result.program"
    if [ -f "$dir/debug_UI.log" ]; then
      cp "$dir/debug_UI.log" "$work/log.program"
      floor["$name $mode"]=$(log_floor "$work/log.program")
      floors+=("$(printf '| %-12s | %-4s | %9s | %7s | %10s | %8s |' "$name" "$mode" \
        "$(wc -l <"$work/log.program")" "$(kb "$(wc -c <"$work/log.program")")" \
        "$(ms "$p_us")" "$(ms "${floor["$name $mode"]}")")")
    fi
    read -r b_us b_peak b_opened b_bytes b_calls < <(measure "$dir" "$bin/hubfw_baseline" "$mode")
    cat "$dir"/*.txt >"$work/result.baseline" 2>/dev/null || : >"$work/result.baseline"
    # The baseline must have done the same work: the same result file.
    if ! cmp -s "$work/result.program" "$work/result.baseline"; then
      echo "bench: $name $mode: the baseline's result file differs from the program's" >&2
      mismatch=1
    fi
    wall["$name $mode"]=$p_us
    wall["base $name $mode"]=$b_us
    printf '| %-12s | %-4s | %10s | %11s | %5s | %6s / %-4s | %8s / %-6s | %7s / %-5s | %6s / %-4s |\n' \
      "$name" "$mode" "$(ms "$p_us")" "$(ms "$b_us")" "$(ratio "$p_us" "$b_us")" \
      "$p_opened" "$b_opened" "$(kb "$p_bytes")" "$(kb "$b_bytes")" \
      "$p_calls" "$b_calls" "$p_peak" "$b_peak"
  done
done

if [ ${#floors[@]} -gt 0 ]; then
  echo
  echo "The debug log: its lines and size after the program's runs, the program's median time, and the"
  echo "log's floor (its lines appended one by one, each by its own open, write and close)."
  echo
  printf '| %-12s | %-4s | %9s | %7s | %10s | %8s |\n' station mode "log lines" "log KB" "program ms" "floor ms"
  echo "|--------------|------|-----------|---------|------------|----------|"
  printf '%s\n' "${floors[@]}"
fi

# The goals, side by side from this one run.
goal() { [ -n "${wall[$1]:-}" ] && [ -n "${wall[$2]:-}" ] && ratio "${wall[$1]}" "${wall[$2]}"; }
echo
for mode in $modes; do
  line="$mode:"
  r=$(goal "images1000 $mode" "base images1000 $mode") && line+=" large station ${r}x the baseline (goal 2x);"
  if a=$(goal "images5000 $mode" "base images5000 $mode") && b=$(goal "images1000 $mode" "base images1000 $mode"); then
    line+=" 5,000 images ${a}x against ${b}x at 1,000;"
  fi
  for l in 20 100; do
    r=$(goal "hubnumber$l $mode" "hubnumber1 $mode") && line+=" $l HUBNumber lines ${r}x one line (goal 3x);"
    # What the whole run costs against appending its log alone.
    if [ -n "${floor["hubnumber$l $mode"]:-}" ] && [ -n "${wall["hubnumber$l $mode"]:-}" ]; then
      line+=" the run $(ratio "${wall["hubnumber$l $mode"]}" "${floor["hubnumber$l $mode"]}")x its log's floor;"
    fi
  done
  for l in 20 100; do
    r=$(goal "nolog$l $mode" "nolog1 $mode") && line+=" log off: $l lines ${r}x one;"
  done
  echo "$line"
done
# ---- HubFWCheck beside /u (the checker's findings on hostile files) ----
# Stations: notesM (images8 with M MB of text before the first section),
# nokindN (images8 with N more images of 16 bytes of no kind), and
# hubnumberL / nologL as above. The checker plans /u and /fwb and lists the
# findings; its goal is 2x the time of /u on the same station.
checker_stations=${checker_stations-notes20 nokind100000 hubnumber1000 nolog1000}
if [ -n "$checker_stations" ]; then
  cmake --build --preset release -j "$jobs" --target HubFWCheck >/dev/null
  echo
  echo "HubFWCheck against /u on the same station: median wall time as above; the findings the"
  echo "text lists (lines) and the size of the JSON document."
  echo
  printf '| %-14s | %8s | %13s | %5s | %15s | %5s | %8s | %7s |\n' station "/u ms" "HubFWCheck ms" ratio \
    "--json ms" ratio findings "JSON KB"
  echo "|----------------|----------|---------------|-------|-----------------|-------|----------|---------|"
  checker_goal=""
  for name in $checker_stations; do
    dir="$work/$name"
    case $name in
    notes*) "$bin/hubfw_stationgen" "$dir" 8 --notes "${name#notes}" ;;
    nokind*) "$bin/hubfw_stationgen" "$dir" 8 --no-kind "${name#nokind}" ;;
    *) make_station "$name" ;;
    esac
    read -r u_us _ < <(measure "$dir" "$bin/HubFWUpdate" /u)
    read -r c_us _ < <(measure "$dir" "$bin/HubFWCheck")
    read -r j_us _ < <(measure "$dir" "$bin/HubFWCheck" --json)
    (cd "$dir" && "$bin/HubFWCheck" >"$work/check.txt" 2>/dev/null) || true
    (cd "$dir" && "$bin/HubFWCheck" --json >"$work/check.json" 2>/dev/null) || true
    printf '| %-14s | %8s | %13s | %5s | %15s | %5s | %8s | %7s |\n' "$name" "$(ms "$u_us")" \
      "$(ms "$c_us")" "$(ratio "$c_us" "$u_us")" "$(ms "$j_us")" "$(ratio "$j_us" "$u_us")" \
      "$(grep -c ': warning: ' "$work/check.txt" || true)" "$(kb "$(wc -c <"$work/check.json")")"
    checker_goal+=" $name $(ratio "$j_us" "$u_us")x;"
  done
  echo
  echo "HubFWCheck --json against /u (goal 2x):$checker_goal"
fi
# ---- end of HubFWCheck beside /u ----
exit $mismatch
