#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer harness for SECONDS seconds
# (default 60), all at once, each on its own corpus in build/fuzz/corpus/
# seeded from the test fixtures. Fails when any harness reports a fault;
# the reproducer and the log stay in build/fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS | -h | --help]
set -euo pipefail
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
case ${1:-} in -h | --help) help ;; esac
seconds=${1:-60}
case "$seconds" in
'' | *[!0-9]*)
  echo "fuzz: $seconds is no number of seconds" >&2
  echo "usage: scripts/fuzz.sh [SECONDS | -h | --help]" >&2
  exit 2
  ;;
esac
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${HUBFW_FUZZ_JOBS:-6}" >/dev/null

# Absolute: each harness works in its own temporary folder.
build="$PWD/build/fuzz"
seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz_seeds" "$seeds"
cp examples/station/Setting.ini "$seeds/settings/station.ini"
cp examples/station/hubsim/bench.json "$seeds/bench/station.json"

# The longest input each harness reads: the image harness an image's whole
# 16-bit address space after its hub bytes, the hub list harness a full list.
max_len() {
  case "$1" in
    image) echo 65554 ;;
    hublist) echo 24897 ;;
    *) echo 8192 ;;
  esac
}

# A whole list is far longer than the seeds: the hub list harness takes any
# length at once rather than growing it slowly.
len_control() {
  case "$1" in
    hublist) echo 0 ;;
    *) echo 100 ;;
  esac
}

harnesses=(settings image hublist bench)
mkdir -p "$build/findings"
pids=()
for harness in "${harnesses[@]}"; do
  corpus="$build/corpus/$harness"
  mkdir -p "$corpus"
  log="$build/findings/$harness.log"
  "$build/fuzz_$harness" "$corpus" "$seeds/$harness" -max_total_time="$seconds" \
    -max_len="$(max_len "$harness")" -len_control="$(len_control "$harness")" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$harness-" >"$log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
  harness=${harnesses[$i]}
  if wait "${pids[$i]}"; then
    summary=$(grep -E '^#[0-9]+.*DONE' "$build/findings/$harness.log" | tail -1 || true)
    execs=$(grep -E '^stat::number_of_executed_units' "$build/findings/$harness.log" | tail -1 || true)
    echo "fuzz_$harness: no report; ${summary:-?}; ${execs#stat::}"
  else
    echo "fuzz_$harness: REPORT, see $build/findings/$harness.log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$build/findings/$harness.log" >&2 || true
    failed=1
  fi
done
exit $failed
