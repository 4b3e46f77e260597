#!/usr/bin/env bash
# Benchmark: builds the release preset, generates the benchmark stations
# (bench/stationgen.cpp) and runs each mode of HubFWUpdate and of the
# baseline (bench/baseline.cpp, the least work the mode needs) on them, side
# by side: pairs of runs, the program and the baseline one after the other
# (in turn first), so that a busy machine slows both alike. Prints per
# station and mode the median wall time of each, the median of the pairs'
# ratios (of wall time, and of processor time when perf can count it), the
# files opened, bytes read and system calls of one run of each under strace,
# and the peak memory; then, for each run that wrote a debug log, the log's
# floor: the time its lines take when each is only appended by its own
# open, write and close (bench/appendfloor.cpp). The counts are compared
# with those recorded in bench/counts.txt, and a count that moved is said.
# It measures only: no time is asserted.
#
#   scripts/bench.sh [--runs N] [--stations "images1000 nolog20 ..."] [--record]
#                    [--checker-stations "notes20 nokind100000 ..."]
#                    [--record-stations "images1000 images5000"]
#
#   --runs N     pairs of runs per station and mode (3 when a run takes over 1 s)
#   --record     write the counts of this run into bench/counts.txt
#   --checker-stations   the stations of HubFWCheck beside /u ("" skips them)
#   --record-stations    the stations of the record's rows ("" skips them)
#
# Stations: imagesN (32 hubs, HUBNumber 32 with a chain entry each, 100
# target lines, N images of 64 KiB, debug log on, FWCompare=1) for N = 8,
# 128, 1000, 5000; hubnumberL (the same hubs and 8 images, [HUBModule]
# opening with L lines HUBNumber=255 and the full chain of 255 entries) for
# L = 1, 20, 100; nologL (hubnumberL with the debug log off).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=15
record=0
stations="images8 images128 images1000 images5000 hubnumber1 hubnumber20 hubnumber100"
stations+=" nolog1 nolog20 nolog100"
usage() {
  echo "usage: scripts/bench.sh [--runs N] [--stations \"NAME ...\"] [--checker-stations \"NAME ...\"] [--record-stations \"NAME ...\"] [--record]" >&2
  exit 2
}
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help) help ;;
  --runs) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || usage; runs=$2; shift 2 ;;
  --stations) [ $# -ge 2 ] || usage; stations=$2; shift 2 ;;
  --checker-stations) [ $# -ge 2 ] || usage; checker_stations=$2; shift 2 ;;
  --record-stations) [ $# -ge 2 ] || usage; record_stations=$2; shift 2 ;;
  --record) record=1; shift ;;
  *) echo "bench: unknown option $1" >&2; usage ;;
  esac
done
modes="/i /u /fwb /fwc"
counts_file="$root/bench/counts.txt"

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 6 \
  --target HubFWUpdate QZRHubAPI hubfw_stationgen hubfw_baseline hubfw_appendfloor >/dev/null
bin="$root/build/release"
work="$root/build/bench"
mkdir -p "$work"

# Processor time comes from perf when it is there and may count this user's
# processes; without it only wall time is taken.
have_perf=0
if command -v perf >/dev/null 2>&1 &&
  perf stat -e task-clock -o /dev/null true >/dev/null 2>&1; then
  have_perf=1
fi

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
# away; prints "<wall us> <processor us>" (the processor time is the wall
# time without perf).
timed_run() {
  local dir=$1; shift
  rm -f "$dir/hubsim/journal.jsonl"
  if [ $have_perf -eq 1 ]; then
    (cd "$dir" && LC_ALL=C perf stat -e task-clock -o "$work/perf" -- "$@" \
      </dev/null >/dev/null 2>&1) || true
    awk '/task-clock/ { cpu = $1 * 1000 } /seconds time elapsed/ { wall = $1 * 1000000 }
      END { printf "%d %d\n", wall, cpu }' "$work/perf"
    return
  fi
  local start end
  start=$(date +%s%N)
  (cd "$dir" && "$@" </dev/null >/dev/null 2>&1) || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(((end - start) / 1000))"
}

# One run for its peak resident memory in KB (GNU time).
peak_run() {
  local dir=$1; shift
  rm -f "$dir/hubsim/journal.jsonl"
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" "$@" </dev/null >/dev/null 2>&1) || true
  tail -n 1 "$work/peak"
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

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print 0 }'; }

# Pairs of timed runs of the program and the baseline in a station; prints
# "<program wall us> <baseline wall us> <wall ratio> <processor ratio>
# <program processor us>", each the median over the pairs (the ratios: of
# each pair's ratio).
measure_pairs() {
  local dir=$1 mode=$2 count=$runs k p b
  local walls_p=() walls_b=() cpus_p=() wall_ratios=() cpu_ratios=()
  for ((k = 1; k <= count; k++)); do
    if ((k % 2)); then
      p=$(timed_run "$dir" "$bin/HubFWUpdate" "$mode")
      b=$(timed_run "$dir" "$bin/hubfw_baseline" "$mode")
    else
      b=$(timed_run "$dir" "$bin/hubfw_baseline" "$mode")
      p=$(timed_run "$dir" "$bin/HubFWUpdate" "$mode")
    fi
    walls_p+=("${p%% *}") walls_b+=("${b%% *}") cpus_p+=("${p#* }")
    wall_ratios+=("$(ratio4 "${p%% *}" "${b%% *}")") cpu_ratios+=("$(ratio4 "${p#* }" "${b#* }")")
    # A run of over a second is taken three times at most.
    if [ "$k" -eq 1 ] && [ "${p%% *}" -gt 1000000 ] && [ "$count" -gt 3 ]; then count=3; fi
  done
  echo "$(printf '%s\n' "${walls_p[@]}" | median) $(printf '%s\n' "${walls_b[@]}" | median)" \
    "$(printf '%s\n' "${wall_ratios[@]}" | median) $(printf '%s\n' "${cpu_ratios[@]}" | median)" \
    "$(printf '%s\n' "${cpus_p[@]}" | median)"
}

# Timed runs of one command in a station (3 when one takes over 1 s);
# prints "<median wall us>".
measure() {
  local dir=$1; shift
  local count=$runs k t walls=()
  for ((k = 1; k <= count; k++)); do
    t=$(timed_run "$dir" "$@")
    walls+=("${t%% *}")
    if [ "$k" -eq 1 ] && [ "${t%% *}" -gt 1000000 ] && [ "$count" -gt 3 ]; then count=3; fi
  done
  printf '%s\n' "${walls[@]}" | median
}

# Pairs of timed runs of the program in two stations, in turn first; prints
# "<wall ratio> <processor ratio>", the medians of the pairs' ratios.
measure_station_pairs() {
  local first=$1 second=$2 mode=$3 k a b wall_ratios=() cpu_ratios=()
  for ((k = 1; k <= runs; k++)); do
    if ((k % 2)); then
      a=$(timed_run "$first" "$bin/HubFWUpdate" "$mode")
      b=$(timed_run "$second" "$bin/HubFWUpdate" "$mode")
    else
      b=$(timed_run "$second" "$bin/HubFWUpdate" "$mode")
      a=$(timed_run "$first" "$bin/HubFWUpdate" "$mode")
    fi
    wall_ratios+=("$(ratio4 "${a%% *}" "${b%% *}")") cpu_ratios+=("$(ratio4 "${a#* }" "${b#* }")")
  done
  echo "$(printf '%s\n' "${wall_ratios[@]}" | median) $(printf '%s\n' "${cpu_ratios[@]}" | median)"
}

ratio4() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.4f", a / b; else print 0 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
kb() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1024 }'; }

# The median of three runs of appendfloor on a log, in microseconds.
log_floor() {
  local log=$1
  for _ in 1 2 3; do "$bin/hubfw_appendfloor" "$log" "$work/floor.log"; done |
    sort -n | awk 'NR == 2'
}

declare -A wall cpu floor recorded
floors=()
moved=()
unrecorded=()
mismatch=0
if [ -f "$counts_file" ]; then
  while read -r station mode rest; do
    case $station in "" | "#"*) continue ;; esac
    recorded["$station $mode"]=$rest
  done <"$counts_file"
fi
count_names=("files opened" "bytes read" "system calls")

echo
echo "HubFWUpdate (program) against the baseline, side by side: $runs pairs of runs (3 when one takes"
echo "over 1 s); wall times the medians, ratios the medians of the pairs' ratios (processor time from"
if [ $have_perf -eq 1 ]; then echo "perf's task-clock);"; else echo "perf: not available here, so '-');"; fi
echo "files opened, KB read and system calls from one run of each under strace; peak resident memory."
echo
printf '| %-12s | %-4s | %10s | %11s | %5s | %9s | %13s | %17s | %15s | %13s |\n' station mode \
  "program ms" "baseline ms" ratio "CPU ratio" "files opened" "KB read" "system calls" "peak KB"
echo "|--------------|------|------------|-------------|-------|-----------|---------------|-------------------|-----------------|---------------|"
for name in $stations; do
  make_station "$name"
  dir="$work/$name"
  for mode in $modes; do
    read -r p_us b_us w_ratio c_ratio p_cpu < <(measure_pairs "$dir" "$mode")
    p_peak=$(peak_run "$dir" "$bin/HubFWUpdate" "$mode")
    read -r p_opened p_bytes p_calls < <(traced_run "$dir" "$bin/HubFWUpdate" "$mode")
    cat "$dir"/*.txt >"$work/result.program" 2>/dev/null || : >"$work/result.program"
    if [ -f "$dir/debug_UI.log" ]; then
      cp "$dir/debug_UI.log" "$work/log.program"
      floor["$name $mode"]=$(log_floor "$work/log.program")
      floors+=("$(printf '| %-12s | %-4s | %9s | %7s | %10s | %8s |' "$name" "$mode" \
        "$(wc -l <"$work/log.program")" "$(kb "$(wc -c <"$work/log.program")")" \
        "$(ms "$p_us")" "$(ms "${floor["$name $mode"]}")")")
    fi
    b_peak=$(peak_run "$dir" "$bin/hubfw_baseline" "$mode")
    read -r b_opened b_bytes b_calls < <(traced_run "$dir" "$bin/hubfw_baseline" "$mode")
    cat "$dir"/*.txt >"$work/result.baseline" 2>/dev/null || : >"$work/result.baseline"
    # The baseline must have done the same work: the same result file.
    if ! cmp -s "$work/result.program" "$work/result.baseline"; then
      echo "bench: $name $mode: the baseline's result file differs from the program's" >&2
      mismatch=1
    fi
    wall["$name $mode"]=$p_us
    cpu["$name $mode"]=$p_cpu
    wall["ratio $name $mode"]=$w_ratio
    cpu["ratio $name $mode"]=$c_ratio
    now="$p_opened $p_bytes $p_calls $b_opened $b_bytes $b_calls"
    if [ -z "${recorded["$name $mode"]:-}" ]; then
      unrecorded+=("$name $mode")
    elif [ "${recorded["$name $mode"]}" != "$now" ]; then
      read -r -a was <<<"${recorded["$name $mode"]}"
      read -r -a is <<<"$now"
      for k in 0 1 2 3 4 5; do
        [ "${was[k]:-}" = "${is[k]}" ] && continue
        who=program; [ "$k" -ge 3 ] && who=baseline
        moved+=("$name $mode: the $who's ${count_names[k % 3]} moved from ${was[k]:-none} to ${is[k]}")
      done
    fi
    recorded["$name $mode"]=$now
    printf '| %-12s | %-4s | %10s | %11s | %5s | %9s | %6s / %-4s | %8s / %-6s | %7s / %-5s | %6s / %-4s |\n' \
      "$name" "$mode" "$(ms "$p_us")" "$(ms "$b_us")" "$(printf '%.2f' "$w_ratio")" \
      "$([ $have_perf -eq 1 ] && printf '%.2f' "$c_ratio" || echo -)" \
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

# The goals, side by side from this one run: each mode within 1.5x of the
# baseline at 1,000 and 5,000 images, and 100 HUBNumber lines with the log
# off within 3x of one line; the log-on lines for information.
two() { printf '%.2f' "$1"; }
echo
for mode in $modes; do
  line="$mode:"
  for n in 1000 5000; do
    [ -n "${wall["ratio images$n $mode"]:-}" ] || continue
    line+=" $n images $(two "${wall["ratio images$n $mode"]}")x the baseline"
    [ $have_perf -eq 1 ] && line+=" (processor time $(two "${cpu["ratio images$n $mode"]}")x)"
    line+=" (goal 1.5x);"
  done
  for l in 20 100; do
    [[ -n ${wall["nolog$l $mode"]:-} && -n ${wall["nolog1 $mode"]:-} ]] || continue
    # Side by side as well: the L-line station and the one-line station in pairs.
    read -r l_wall l_cpu < <(measure_station_pairs "$work/nolog$l" "$work/nolog1" "$mode")
    line+=" log off: $l HUBNumber lines $(two "$l_wall")x one line"
    [ $have_perf -eq 1 ] && line+=" (processor time $(two "$l_cpu")x)"
    [ "$l" = 100 ] && line+=" (goal 3x)"
    line+=";"
  done
  for l in 20 100; do
    [[ -n ${wall["hubnumber$l $mode"]:-} && -n ${wall["hubnumber1 $mode"]:-} ]] || continue
    line+=" log on: $l lines $(ratio "${wall["hubnumber$l $mode"]}" "${wall["hubnumber1 $mode"]}")x one line"
    # What the whole run costs against appending its log alone.
    if [ -n "${floor["hubnumber$l $mode"]:-}" ]; then
      line+=", the run $(ratio "${wall["hubnumber$l $mode"]}" "${floor["hubnumber$l $mode"]}")x its log's floor"
    fi
    line+=";"
  done
  echo "$line"
done

# The counts against those recorded: a count that moved is said.
echo
if [ ${#moved[@]} -gt 0 ]; then
  echo "Counts that moved against bench/counts.txt (scripts/bench.sh --record takes them as they are now):"
  printf '  %s\n' "${moved[@]}"
else
  echo "Counts: no count moved against bench/counts.txt."
fi
if [ ${#unrecorded[@]} -gt 0 ]; then
  echo "Counts not recorded in bench/counts.txt yet (scripts/bench.sh --record writes them): ${unrecorded[*]}"
fi
if [ $record -eq 1 ]; then
  {
    echo "# scripts/bench.sh's counts from one run under strace of each station and mode: files opened,"
    echo "# bytes read and system calls of the program, then of the baseline. bench.sh says which moved;"
    echo "# scripts/bench.sh --record writes them anew."
    for key in "${!recorded[@]}"; do echo "$key ${recorded[$key]}"; done | sort -k1,1V -k2,2
  } >"$counts_file"
  echo "Counts recorded in bench/counts.txt."
fi
# ---- HubFWCheck beside /u (the checker's findings on hostile files) ----
# Stations: notesM (images8 with M MB of text before the first section),
# nokindN (images8 with N more images of 16 bytes of no kind), and
# hubnumberL / nologL as above. The checker plans /u and /fwb and lists the
# findings; its goal is 2x the time of /u on the same station.
checker_stations=${checker_stations-notes20 nokind100000 hubnumber1000 nolog1000}
if [ -n "$checker_stations" ]; then
  cmake --build --preset release -j 6 --target HubFWCheck >/dev/null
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
# ---- the station's record (HubFWHistory.jsonl) ----
# /u with the record against HUBFW_HISTORY=0 in pairs (in turn first); the
# record's two parts apart (bench/recordfloor.cpp): the images' digests
# against sha256sum of the same written images (each as a process, less its
# start on an empty file), and the appends and flushes of one run's lines.
# The rest is the difference less the hashing. Goals: hashing within 1.2x
# of sha256sum, the rest within 10 % of /u.
record_stations=${record_stations-images1000 images5000}
if [ -n "$record_stations" ]; then
  cmake --build --preset release -j 6 --target hubfw_recordfloor >/dev/null
  wall_of() { # command ... -> wall us of one run in the current folder
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  }
  echo
  echo "The record: /u with it against HUBFW_HISTORY=0 ($runs pairs; medians), its hashing against"
  echo "sha256sum of the same written images, and its appends and flushes (one run's lines)."
  echo
  printf '| %-10s | %7s | %8s | %5s | %7s | %6s | %10s | %12s | %5s | %10s | %8s | %7s | %6s |
' station     "/u ms" "off ms" ratio "diff ms" images "hashing ms" "sha256sum ms" ratio "appends ms"     "flush ms" "rest ms" "rest %"
  echo "|------------|---------|----------|-------|---------|--------|------------|--------------|-------|------------|----------|---------|--------|"
  record_goal=""
  for name in $record_stations; do
    dir="$work/$name"
    make_station "$name"
    on=() off=() ratios=()
    for ((k = 1; k <= runs; k++)); do
      if ((k % 2)); then
        a=$(timed_run "$dir" env HUBFW_HISTORY=1 "$bin/HubFWUpdate" /u)
        b=$(timed_run "$dir" env HUBFW_HISTORY=0 "$bin/HubFWUpdate" /u)
      else
        b=$(timed_run "$dir" env HUBFW_HISTORY=0 "$bin/HubFWUpdate" /u)
        a=$(timed_run "$dir" env HUBFW_HISTORY=1 "$bin/HubFWUpdate" /u)
      fi
      on+=("${a%% *}") off+=("${b%% *}") ratios+=("$(ratio4 "${a%% *}" "${b%% *}")")
    done
    on_us=$(printf '%s\n' "${on[@]}" | median)
    off_us=$(printf '%s\n' "${off[@]}" | median)
    r_ratio=$(printf '%s\n' "${ratios[@]}" | median)
    # One run's record alone: the images it wrote, its lines.
    rm -f "$dir/HubFWHistory.jsonl" "$dir/HubFWHistory.1.jsonl"
    (cd "$dir" && "$bin/HubFWUpdate" /u </dev/null >/dev/null 2>&1) || true
    mapfile -t images < <(grep '"record":"writing"' "$dir/HubFWHistory.jsonl" |
      sed -E 's/.*"image":\{"path":"([^"]*)".*/\1/; s/.*\\\\//' | sort -u | sed 's|^|Binfile/|')
    : >"$work/empty.bin"
    hashes=() sums=()
    for ((k = 1; k <= runs; k++)); do
      h=$(cd "$dir" && wall_of "$bin/hubfw_recordfloor" hash "${images[@]}")
      h0=$(wall_of "$bin/hubfw_recordfloor" hash "$work/empty.bin")
      c=$(cd "$dir" && wall_of sha256sum "${images[@]}")
      c0=$(wall_of sha256sum "$work/empty.bin")
      hashes+=($((h > h0 ? h - h0 : 0))) sums+=($((c > c0 ? c - c0 : 0)))
    done
    hash_us=$(printf '%s\n' "${hashes[@]}" | median)
    sum_us=$(printf '%s\n' "${sums[@]}" | median)
    appends=() flushes=()
    for _ in 1 2 3; do
      read -r ap fl _ _ < <("$bin/hubfw_recordfloor" append "$dir/HubFWHistory.jsonl" "$work/record.scratch")
      appends+=("$ap") flushes+=("$fl")
    done
    ap_us=$(printf '%s\n' "${appends[@]}" | median)
    fl_us=$(printf '%s\n' "${flushes[@]}" | median)
    diff_us=$((on_us > off_us ? on_us - off_us : 0))
    rest_us=$((diff_us > hash_us ? diff_us - hash_us : 0))
    rest_pct=$(awk -v r="$rest_us" -v u="$off_us" 'BEGIN { if (u > 0) printf "%.1f", 100 * r / u; else print "-" }')
    printf '| %-10s | %7s | %8s | %5s | %7s | %6s | %10s | %12s | %5s | %10s | %8s | %7s | %6s |\n' "$name" \
      "$(ms "$on_us")" "$(ms "$off_us")" "$(two "$r_ratio")" "$(ms "$diff_us")" "${#images[@]}" \
      "$(ms "$hash_us")" "$(ms "$sum_us")" "$(ratio "$hash_us" "$sum_us")" "$(ms "$ap_us")" \
      "$(ms "$fl_us")" "$(ms "$rest_us")" "$rest_pct"
    record_goal+=" $name: hashing $(ratio "$hash_us" "$sum_us")x sha256sum (goal 1.2x), the rest $rest_pct % of /u (goal 10 %);"
  done
  echo
  echo "The record:$record_goal"
fi
# ---- end of the station's record ----
# ---- HubFWCheck --history on a long record (the station's record read back) ----
# Records written by awk in the updater's format, of N update runs each:
# start, two hubs (one written, one at the same level), the write, its
# result and the end; every 13th write fails, every 97th run is cut off
# during its write. The goal: --history on 100,000 runs under a second, its
# peak memory the same for 10,000 runs as for 100,000 (bounded by the
# figures, not by the file). The floor beside it: the file read alone (cat).
history_record() { # runs -> HubFWHistory.jsonl on standard output
  awk -v runs="$1" 'BEGIN {
    sha = "0148739457e36134c14739e6425ebccc75784b429bb3663f18b3fe86b7e7f7ff"
    for (r = 1; r <= runs; r++) {
      t = sprintf("2027-01-%02dT%02d:%02d:%02d.%03dZ", 1 + int(r / 86400) % 28, int(r / 3600) % 24,
                  int(r / 60) % 60, r % 60, r % 1000)
      head = sprintf("{\"schema\": 1, \"record\": \"%%s\", \"run\": %d, \"time\": \"%s\"", r, t)
      printf head ", \"program\": \"HubFWUpdate\", \"version\": \"1.3.4.2\", \"mode\": \"update\", \"arguments\": [\"/u\"], \"startFolder\": \"C:\\\\station\", \"station\": \"STATION-7\", \"libraryInterface\": 834}\n", "start"
      for (h = 1; h <= 2; h++)
        printf head ", \"hub\": %d, \"position\": {\"chainEntry\": %d}, \"vidPid\": \"5A3C:0602\", \"running\": \"0100\", \"flash\": \"0100\", \"image\": {\"path\": \".\\\\Binfile\\\\\\\\H%d.BIN\", \"size\": 65536, \"sha256\": \"%s\", \"version\": \"0120\"}, \"why\": null, \"decision\": \"%s\"}\n", "hub", h, h, h, sha, h == 1 ? "write" : "sameLevel"
      printf head ", \"hub\": 1, \"vidPid\": \"5A3C:0602\", \"image\": {\"path\": \".\\\\Binfile\\\\\\\\H1.BIN\", \"size\": 65536, \"sha256\": \"%s\"}, \"share\": 0, \"versionBefore\": \"0100\"}\n", "writing", sha
      if (r % 97 == 0) continue
      ok = r % 13 != 0
      printf head ", \"hub\": 1, \"result\": %d, \"success\": %s, \"ms\": 12}\n", "written", ok ? 0 : 21, ok ? "true" : "false"
      printf head ", \"status\": %d, \"failureMask\": %d, \"resultFile\": {\"name\": \"UpdateFWResult.txt\", \"sha256\": \"%s\"}, \"libraryInterface\": 834, \"ms\": 420}\n", "end", ok ? 0 : 1, ok ? 0 : 1, sha
    }
  }'
}
history_sizes=${history_sizes-10000 100000}
if [ -n "$history_sizes" ]; then
  cmake --build --preset release -j 6 --target HubFWCheck >/dev/null
  echo
  echo "HubFWCheck --history on a record of N update runs: median wall time; the peak memory"
  echo "of one run (GNU time); the floor: the record read alone (cat > /dev/null)."
  echo
  printf '| %-7s | %7s | %9s | %8s | %10s | %11s | %8s | %8s |\n' runs "MB" "floor ms" \
    "text ms" "--csv ms" "--json ms" "peak KB" "CSV rows"
  echo "|---------|---------|-----------|----------|------------|-------------|----------|----------|"
  history_goal=""
  for n in $history_sizes; do
    dir="$work/history$n"
    mkdir -p "$dir"
    [ -s "$dir/HubFWHistory.jsonl" ] || history_record "$n" >"$dir/HubFWHistory.jsonl"
    read -r f_us _ < <(measure "$dir" cat HubFWHistory.jsonl)
    read -r t_us _ < <(measure "$dir" "$bin/HubFWCheck" --history)
    read -r c_us _ < <(measure "$dir" "$bin/HubFWCheck" --history --csv)
    read -r j_us _ < <(measure "$dir" "$bin/HubFWCheck" --history --json)
    peak=$(peak_run "$dir" "$bin/HubFWCheck" --history)
    rows=$( (cd "$dir" && "$bin/HubFWCheck" --history --csv | tail -n +2 | wc -l) )
    printf '| %-7s | %7s | %9s | %8s | %10s | %11s | %8s | %8s |\n' "$n" \
      "$(kb "$(($(wc -c <"$dir/HubFWHistory.jsonl") / 1024))")" "$(ms "$f_us")" "$(ms "$t_us")" \
      "$(ms "$c_us")" "$(ms "$j_us")" "$peak" "$rows"
    history_goal+=" $n runs $(ms "$t_us") ms, peak $peak KB;"
  done
  echo
  echo "HubFWCheck --history (goal: 100,000 runs under 1000 ms, peak memory not growing with the record):$history_goal"
fi
# ---- end of HubFWCheck --history ----
# ---- the recorder on a long recording ----
# /u through the recording library (the simulator as the real library) on the
# bundled station, its writes kept from changing the hubs so that every run
# writes the same two hubs: with an empty recording, and with one of
# recorder_runs runs (one recorded run of the station copied under each
# number: its journal lines, its answers, last-run). Then the simulator alone
# replaying the last run but one of that recording (HUBSIM_RUN) against its
# first. Goal: within 1.5x of the empty recording, and of run 1.
recorder_runs=${recorder_runs:-3000}
if [ "$recorder_runs" -gt 0 ]; then
  cmake --build --preset release -j 6 --target QZRHubAPI_recorder hubfw_imagegen >/dev/null
  rec=$work/recorder
  rm -rf "$rec"
  mkdir -p "$rec/program"
  cp "$bin/HubFWUpdate" "$bin/recorder/libQZRHubAPI.so" "$rec/program/"
  cp "$bin/libQZRHubAPI.so" "$rec/program/libQZRHubAPI.orig.so"
  scripts/make-station.sh "$rec/empty" "$bin/hubfw_imagegen" >/dev/null
  jq '.hubs |= map(del(.afterUpdate))' "$rec/empty/hubsim/bench.json" >"$rec/bench" &&
    mv "$rec/bench" "$rec/empty/hubsim/bench.json"
  cp -a "$rec/empty" "$rec/long"
  # One run recorded, then copied under every number up to recorder_runs.
  (cd "$rec/long" && HUBSIM_DIR="$rec/long/hubsim" "$rec/program/HubFWUpdate" /u </dev/null >/dev/null 2>&1) || true
  hubrec=$rec/long/hubrec
  awk -v n="$recorder_runs" '{ line[NR] = $0 }
    END { for (k = 1; k <= n; k++) for (i = 1; i <= NR; i++) {
      l = line[i]; sub(/^\{"run":1,/, "{\"run\":" k ",", l); print l } }' \
    "$hubrec/journal.jsonl" >"$rec/journal" && mv "$rec/journal" "$hubrec/journal.jsonl"
  for ((k = 2; k <= recorder_runs; k++)); do cp "$hubrec/runs/1.json" "$hubrec/runs/$k.json"; done
  echo "$recorder_runs" >"$hubrec/last-run"
  rm -rf "$rec/empty/hubrec"
  # The simulator on the recording, as scripts/replay.sh sets it up.
  cp -a "$rec/empty" "$rec/replay"
  cp "$hubrec/bench.json" "$rec/replay/hubsim/bench.json"
  cp -r "$hubrec/runs" "$rec/replay/hubsim/runs"
  # rec_pairs DIR_A DIR_B RUN_A RUN_B PROGRAM: pairs of /u in turn first, the
  # two runs' HUBSIM_RUN as given ("" for none); prints the median ratio.
  rec_pairs() {
    local a_dir=$1 b_dir=$2 a_run=$3 b_run=$4 program=$5 k a b ratios=()
    for ((k = 1; k <= runs; k++)); do
      if ((k % 2)); then
        a=$(timed_run "$a_dir" env HUBSIM_RUN="$a_run" "$program" /u)
        b=$(timed_run "$b_dir" env HUBSIM_RUN="$b_run" "$program" /u)
      else
        b=$(timed_run "$b_dir" env HUBSIM_RUN="$b_run" "$program" /u)
        a=$(timed_run "$a_dir" env HUBSIM_RUN="$a_run" "$program" /u)
      fi
      ratios+=("$(ratio4 "${a%% *}" "${b%% *}")")
    done
    printf '%s\n' "${ratios[@]}" | median
  }
  echo
  echo "The recorder on a long recording: /u of the bundled station through the recorder, and the"
  echo "simulator replaying a run of that recording; median wall time, ratio the median of the pairs'."
  echo
  printf '| %-44s | %10s | %10s | %6s |\n' case "long ms" "short ms" ratio
  echo "|----------------------------------------------|------------|------------|--------|"
  long_ms=$(measure "$rec/long" "$rec/program/HubFWUpdate" /u)
  empty_ms=$(measure "$rec/empty" "$rec/program/HubFWUpdate" /u)
  rec_ratio=$(rec_pairs "$rec/long" "$rec/empty" "" "" "$rec/program/HubFWUpdate")
  printf '| %-44s | %10s | %10s | %6s |\n' "/u through the recorder: $recorder_runs runs / none" \
    "$(ms "$long_ms")" "$(ms "$empty_ms")" "$(two "$rec_ratio")"
  last=$((recorder_runs - 1))
  sim_long=$(measure "$rec/replay" env HUBSIM_RUN="$last" "$bin/HubFWUpdate" /u)
  sim_first=$(measure "$rec/replay" env HUBSIM_RUN=1 "$bin/HubFWUpdate" /u)
  sim_ratio=$(rec_pairs "$rec/replay" "$rec/replay" "$last" 1 "$bin/HubFWUpdate")
  printf '| %-44s | %10s | %10s | %6s |\n' "the simulator: HUBSIM_RUN=$last / HUBSIM_RUN=1" \
    "$(ms "$sim_long")" "$(ms "$sim_first")" "$(two "$sim_ratio")"
  echo
  echo "The recorder: /u on $recorder_runs runs $(two "$rec_ratio")x an empty recording (goal 1.5x);" \
    "the simulator: run $last $(two "$sim_ratio")x run 1 (goal 1.5x)"
fi
# ---- end of the recorder on a long recording ----
exit $mismatch
