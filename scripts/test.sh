#!/usr/bin/env bash
# Every check, build and test label, one step after another: the layout,
# shell and layer checks, the builds of every preset (dev, windows, release,
# fuzz), clang-tidy beside the builds, the unit, e2e and wine labels (wine:
# the end-to-end suite against the Windows build under Wine) and each fuzz
# harness briefly. What the machine lacks is installed first (scripts/deps.sh).
#
# Each step prints one line as it starts and one with its verdict and time as
# it ends; its own output goes to a log in build/test-logs/, shown only when
# the step fails. Each skipped test is named with its reason. A failed step
# does not stop the run: the steps that do not need it still run. The line
# before the last is "N passed, N failed" over every test label; the last sums
# up the run: passed, failed and skipped per label, each check's verdict and
# the failing tests by name. The exit status is 0 only when every step passed.
#
#   scripts/test.sh [-h | --help]
set -uo pipefail
case ${1:-} in
"") ;;
-h | --help) sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
*) echo "test.sh: unknown argument $1" >&2; echo "usage: scripts/test.sh [-h | --help]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.." || exit 1
bash scripts/deps.sh </dev/null || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
exec 3>&1 # the console, for the step lines; each step's output goes to its log
started=$SECONDS

clock() {
  local s=$((SECONDS - started))
  printf '%d:%02d' $((s / 60)) $((s % 60))
}
say() { echo "test.sh [$(clock)] $*" >&3; }

# The verdict of each step, in order ("format ok", "build dev FAILED", ...).
verdicts=()
declare -A verdict_of=()
judge() {
  verdicts+=("$1 $2")
  verdict_of[$1]=$2
}
passed() { [ "${verdict_of[$1]:-}" = ok ]; }

# A failing step's log, or the part that tells why: the error lines with a
# little context when the log is long, then its end.
show_log() {
  local log=$1
  if [ "$(wc -l <"$log")" -le 80 ]; then
    sed 's/^/  | /' "$log" >&3
  else
    grep -n -E -A4 '(error|Error|FAILED|Failed|fatal|undefined reference|warning:)' "$log" |
      head -n 60 | sed 's/^/  | /' >&3
    echo "  | ... (the end of the log)" >&3
    tail -n 20 "$log" | sed 's/^/  | /' >&3
  fi
  echo "  | full log: $log" >&3
}

# What a running step has done so far, from its log: a build's objects
# built of how many its makefiles name, a label's tests done of how many,
# the Wine prefixes being made.
progress_of() {
  local name=$1 log=$2 built total prefixes=""
  case $name in
  "build "*)
    built=$(grep -cE 'Building (C|CXX|RC) object' "$log" 2>/dev/null)
    total=$(find "build/${name#build }" -name build.make -exec grep -hoE '^[^ :]+\.(o|obj|res):' {} + \
      2>/dev/null | sort -u | wc -l)
    if [ "$total" -gt 0 ]; then echo "${built:-0} of $total objects built"; else echo "configuring"; fi
    ;;
  "wine prefixes")
    for p in build/wineprefix build/wineprefix32; do
      [ -f "$p/system.reg" ] || prefixes+="${prefixes:+ and }$p"
    done
    if [ -n "$prefixes" ]; then
      echo "making the Wine prefix $prefixes (wineboot, once)"
    else
      echo "registering the filter driver in the prefixes"
    fi
    ;;
  unit | e2e | wine)
    built=$(grep -oE '^ *[0-9]+/[0-9]+ Test ' "$log" 2>/dev/null | tail -n 1 | tr -d ' ')
    if [ -n "$built" ]; then echo "${built%%/*} of $(echo "${built#*/}" | tr -dc 0-9) tests done"
    else echo "starting the tests"; fi
    ;;
  *) echo "still running" ;;
  esac
}

# Beside a long step: a line at least every 30 s with what it is doing
# (every HUBFW_TICK_SECONDS, 25 by default).
ticker() {
  local name=$1 log=$2 start=$SECONDS k
  while true; do
    for ((k = 0; k < ${HUBFW_TICK_SECONDS:-25}; k++)); do sleep 1; done
    say "$name: $(progress_of "$name" "$log") ($((SECONDS - start)) s so far)"
  done
}
ticker_pid=""
start_ticker() {
  ticker "$1" "$2" </dev/null 2>/dev/null &
  ticker_pid=$!
}
stop_ticker() {
  [ -n "$ticker_pid" ] || return 0
  kill "$ticker_pid" 2>/dev/null
  wait "$ticker_pid" 2>/dev/null
  ticker_pid=""
}

# step NAME COMMAND...: runs the command (a function may set $detail, shown
# with the verdict) with its output in build/test-logs/NAME.log.
detail=""
step() {
  local name=$1
  shift
  local log="$logs/${name// /-}.log" start=$SECONDS ok=0
  detail=""
  say "$name ... (log: $log)"
  [ "$name" != "wine prefixes" ] || say "$name: $(progress_of "$name" "$log")"
  start_ticker "$name" "$log"
  "$@" </dev/null >"$log" 2>&1 3>&- && ok=1
  stop_ticker
  if [ $ok -eq 1 ]; then
    judge "$name" ok
    say "$name: ok${detail:+, $detail} ($((SECONDS - start)) s)"
    return 0
  fi
  judge "$name" FAILED
  say "$name: FAILED${detail:+, $detail} ($((SECONDS - start)) s)"
  show_log "$log"
  return 1
}

# A step that cannot run: its verdict and why.
not_run() {
  judge "$1" "not-run"
  say "$1: not run: $2"
}

# A tool the machine lacks: under CI that fails the step, elsewhere the step
# is left out (scripts/deps.sh installs it).
lacking() {
  local name=$1 what=$2
  if [ -n "${CI:-}" ]; then
    judge "$name" FAILED
    say "$name: FAILED: $what is missing"
  else
    judge "$name" "not-run"
    say "$name: not run: $what is missing (scripts/deps.sh installs it)"
  fi
}

# --- checks ------------------------------------------------------------------

check_format() {
  local sources=()
  while IFS= read -r -d '' f; do sources+=("$f"); done \
    < <(git ls-files -z -- '*.cpp' '*.h' '*.c' '*.cc' '*.hpp')
  detail="${#sources[@]} sources"
  printf '%s\0' "${sources[@]}" | xargs -0 -n 16 -P "$jobs" clang-format --dry-run -Werror
}

check_shells() {
  local shells=(.ci/run)
  while IFS= read -r -d '' f; do shells+=("$f"); done < <(git ls-files -z -- 'scripts/*.sh' 'tests/*.sh')
  detail="${#shells[@]} shell files"
  shellcheck "${shells[@]}"
}

step format check_format
step shellcheck check_shells
if [ -f scripts/layers.sh ]; then
  step layers bash scripts/layers.sh
fi

# --- builds, with clang-tidy beside them --------------------------------------

build() {
  cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"
}

# clang-tidy needs the dev build's compile_commands.json only: it starts once
# the dev preset is configured.
tidy_pid=""
tidy_start=0
start_tidy() {
  if ! cmake --preset dev </dev/null >"$logs/configure-dev.log" 2>&1; then
    not_run tidy "the dev preset does not configure"
    return
  fi
  say "tidy ... (beside the builds; log: $logs/tidy.log)"
  tidy_start=$SECONDS
  (run-clang-tidy -p build/dev -j "$jobs" -quiet 2>&1 | sed 's/\x1b\[[0-9;]*m//g') \
    </dev/null >"$logs/tidy.log" 3>&- &
  tidy_pid=$!
}
finish_tidy() {
  [ -n "$tidy_pid" ] || return 0
  local findings
  if wait "$tidy_pid"; then
    judge tidy ok
    say "tidy: ok, no findings ($((SECONDS - tidy_start)) s)"
  else
    findings=$(grep -c -E '(warning|error): ' "$logs/tidy.log")
    judge tidy FAILED
    say "tidy: FAILED, $findings findings ($((SECONDS - tidy_start)) s)"
    grep -E -A3 '(warning|error): ' "$logs/tidy.log" | head -n 60 | sed 's/^/  | /' >&3
    echo "  | full report: $logs/tidy.log" >&3
  fi
  tidy_pid=""
}
trap '[ -z "$tidy_pid" ] || kill "$tidy_pid" 2>/dev/null; stop_ticker' EXIT

start_tidy
step "build dev" build dev
step "build windows" build windows
step "build release" build release
finish_tidy

# --- the test labels ---------------------------------------------------------

# Per label, from ctest's JUnit report: "passed failed skipped", then the
# failing tests' names and the skipped ones' reasons in files beside it. A
# test ctest could not run counts as failed; a skip is a test that said so
# (GTEST_SKIP, with its reason on the lines after "...: Skipped").
read_report() {
  local label=$1
  awk -v failed="$logs/$label.failed" -v skipped="$logs/$label.skipped" \
    -v excerpts="$logs/$label.excerpts" '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "'"'"'", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    function attr(line, key,    m) {
      if (match(line, key "=\"[^\"]*\"") == 0) return ""
      return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
    }
    function close_case() {
      if (name == "") return
      if (status == "run") npass++
      else if (status == "notrun" && skip ~ /^SKIP_/) {
        nskip++
        print name ": " (reason == "" ? "(no reason given)" : reason) > skipped
      } else {
        nfail++
        print name > failed
        excerpt()
      }
      name = ""
    }
    # A failing test'"'"'s output from its first failure, at most 12 lines.
    function excerpt(    i, from) {
      from = nout > 12 ? nout - 11 : 1
      for (i = 1; i <= nout; i++)
        if (out[i] ~ /(: Failure$|[Ee]rror|FAIL|[Ff]ailed|[Tt]imed? ?out)/) { from = i; break }
      print "  failed " name > excerpts
      for (i = from; i <= nout && i < from + 12; i++) print "  | " out[i] > excerpts
    }
    /<testcase / {
      close_case()
      name = attr($0, "name"); status = attr($0, "status")
      skip = ""; reason = ""; inreason = 0; nout = 0; inout = 0
    }
    /<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
    /<\/system-out>/ { inout = 0 }
    inout && status != "run" { out[++nout] = unescape($0) }
    /<skipped / { skip = attr($0, "message") }
    inreason && /^\[  SKIPPED \]/ { inreason = 0 }
    inreason { reason = reason (reason == "" ? "" : " ") unescape($0) }
    /: Skipped$/ { inreason = 1 }
    /<\/testcase>/ { close_case() }
    END { close_case(); printf "%d %d %d\n", npass, nfail, nskip }
  ' "$logs/$label.xml"
}

declare -A counts=()
failing=()
total_passed=0
total_failed=0

# run_label LABEL: ctest on the dev build's tests of that label; its own
# "tests passed" line, then each skip with its reason, and on failure each
# failing test with the end of its output.
run_label() {
  local label=$1 start=$SECONDS
  local log="$logs/$label.log" xml="$logs/$label.xml"
  : >"$logs/$label.failed"
  : >"$logs/$label.skipped"
  : >"$logs/$label.excerpts"
  say "$label ... (log: $log)"
  start_ticker "$label" "$log"
  ctest --test-dir build/dev -L "^$label\$" -j "$jobs" --timeout 600 --output-on-failure \
    --no-tests=error --output-junit "$PWD/$xml" </dev/null >"$log" 2>&1 3>&-
  local status=$?
  stop_ticker
  local p=0 f=0 s=0
  if [ -s "$xml" ]; then
    read -r p f s < <(read_report "$label")
  fi
  # A ctest failure that names no test (no tests, a broken report) still fails.
  if [ $status -ne 0 ] && [ "$f" -eq 0 ]; then
    f=1
    echo "$label (ctest exited $status)" >>"$logs/$label.failed"
  fi
  counts[$label]="$p passed, $f failed, $s skipped"
  total_passed=$((total_passed + p))
  total_failed=$((total_failed + f))
  grep -E '^[0-9]+% tests passed' "$log" >&3 || true
  sed 's/^/  skipped /' "$logs/$label.skipped" >&3
  local name
  while IFS= read -r name; do failing+=("$name"); done <"$logs/$label.failed"
  if [ "$f" -eq 0 ]; then
    judge "$label" ok
    say "$label: ok, ${counts[$label]} ($((SECONDS - start)) s)"
    return 0
  fi
  judge "$label" FAILED
  say "$label: FAILED, ${counts[$label]} ($((SECONDS - start)) s)"
  # The first ten failing tests with the start of their failure (or, when
  # ctest itself failed, the end of its log).
  if [ -s "$logs/$label.excerpts" ]; then
    awk '/^  failed / { n++ } n <= 10' "$logs/$label.excerpts" >&3
  else
    sed 's/^/  failed /' "$logs/$label.failed" >&3
    tail -n 20 "$log" | sed 's/^/  | /' >&3
  fi
  [ "$f" -le 10 ] || echo "  ... and $((f - 10)) more failing tests" >&3
  echo "  | each failing test's whole output: $log" >&3
  return 1
}

for label in unit e2e; do
  if passed "build dev"; then
    run_label "$label"
  else
    not_run "$label" "the dev build failed"
  fi
done

# --- the fault sweep: every library call of the bundled station failed in turn -

# sweep_station NAME BUILD: a fresh copy of the bundled station to sweep.
sweep_station() {
  rm -rf "build/$1" && scripts/make-station.sh "build/$1" "$2/hubfw_imagegen"
}
fault_sweep() {
  sweep_station faultsweep-station build/dev &&
    scripts/faultsweep.sh build/faultsweep-station /u "" --kinds cut,error,vanish,slow
  local status=$?
  detail=$(tail -n 1 "$logs/fault-sweep.log")
  return $status
}
fault_sweep_wine() {
  sweep_station faultsweep-station-wine build/dev &&
    scripts/faultsweep.sh build/faultsweep-station-wine /u --kinds cut,error --writes --windows
  local status=$?
  detail=$(tail -n 1 "$logs/fault-sweep-wine.log")
  return $status
}
if passed "build dev"; then
  step "fault sweep" fault_sweep
else
  not_run "fault sweep" "the dev build failed"
fi

if ! command -v wine >/dev/null 2>&1; then
  lacking wine Wine
elif ! passed "build dev" || ! passed "build windows"; then
  not_run wine "the dev or windows build failed"
elif step "wine prefixes" scripts/wine-prefix.sh; then
  export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all
  run_label wine
  step "fault sweep wine" fault_sweep_wine
else
  not_run wine "the Wine prefixes could not be made"
fi

# --- the fuzz harnesses: built, then about 20 s each ---------------------------
# So that they keep building and keep finding nothing (scripts/fuzz.sh runs
# them longer).

fuzz_smoke() {
  scripts/fuzz.sh 20
  local status=$?
  detail="$(grep -c ': no report' "$logs/fuzz.log") harnesses without a report"
  return $status
}

if ! command -v clang++ >/dev/null 2>&1; then
  lacking fuzz clang
elif step "build fuzz" build fuzz; then
  step fuzz fuzz_smoke
else
  not_run fuzz "the fuzz build failed"
fi

# --- the summary: the last line ------------------------------------------------

# The labels with their counts (or why they did not run), then the other
# steps' verdicts.
labels=""
checks=""
for v in "${verdicts[@]}"; do
  name=${v% *}
  case $name in
  unit | e2e | wine)
    if [ -n "${counts[$name]:-}" ]; then
      labels+="${labels:+; }$name ${counts[$name]}"
    else
      labels+="${labels:+; }$name ${verdict_of[$name]}"
    fi
    ;;
  *) checks+="${checks:+, }$v" ;;
  esac
done
verdict=PASSED
for v in "${verdicts[@]}"; do
  case $v in *" ok") ;; *" not-run") ;; *) verdict=FAILED ;; esac
done
# A step left out under CI (a missing tool fails there) is failed already.
elapsed=$((SECONDS - started))
summary="test.sh: $verdict in $((elapsed / 60))m$(printf '%02d' $((elapsed % 60)))s: $labels; $checks"
if [ ${#failing[@]} -gt 0 ]; then
  summary+="; failing: ${failing[*]}"
fi
echo "logs: $logs/"
echo "$total_passed passed, $total_failed failed"
echo "$summary"
[ $verdict = PASSED ]
