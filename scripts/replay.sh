#!/usr/bin/env bash
# Replays a recording made by the recording library on the simulator:
#   scripts/replay.sh RECORDING STATION [RUN...]
# RECORDING is the recording folder (hubrec: bench.json, journal.jsonl),
# STATION a station folder (Setting.ini, Binfile/, Driver/ and, for the
# POSIX build, hubsim/registry/). The station is copied to a scratch folder,
# the recording's bench becomes its hubsim/bench.json, and the program runs
# there once per RUN, in order: each RUN is one argument list as one word
# ("/u", "/fwc", "" for the run without arguments; default: one run without
# arguments). Each run's console, status and result files are shown, then
# the simulator's journal of the replay beside the recording's journal.
# Exit status: 0 when the journals agree, 1 when they differ, 2 on bad use.
#
# HUBFW_PROGRAM names the program (default build/dev/HubFWUpdate with the
# simulator beside it); a program ending in .exe runs under Wine, with the
# simulator DLL beside it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/replay.sh RECORDING STATION [RUN...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
recording=$1
station=$2
shift 2
[ -f "$recording/bench.json" ] || { echo "replay: no bench.json in $recording" >&2; exit 2; }
[ -f "$recording/journal.jsonl" ] || { echo "replay: no journal.jsonl in $recording" >&2; exit 2; }
[ -d "$station" ] || { echo "replay: no station folder $station" >&2; exit 2; }
program=${HUBFW_PROGRAM:-$root/build/dev/HubFWUpdate}
[ -x "$program" ] || [ -f "$program" ] || { echo "replay: no program $program" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
[ $# -gt 0 ] || set -- ""

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-replay-XXXXXX")
cp -r "$station/." "$scratch/"
# The station's own recording and journal are no part of the replay.
rm -rf "$scratch/hubrec" "$scratch/hubsim/journal.jsonl"
mkdir -p "$scratch/hubsim"
cp "$recording/bench.json" "$scratch/hubsim/bench.json"

step=0
for run in "$@"; do
  step=$((step + 1))
  # shellcheck disable=SC2206 # one run's arguments, split as a shell would
  args=($run)
  echo "=== run $step: HubFWUpdate ${args[*]:-} ==="
  status=0
  if [[ $program == *.exe ]]; then
    (cd "$scratch" && HUBSIM_DIR='' WINEDEBUG=${WINEDEBUG:--all} wine "$program" "${args[@]}" \
       </dev/null) || status=$?
  else
    (cd "$scratch" && HUBSIM_DIR="$scratch/hubsim" "$program" "${args[@]}" </dev/null) ||
      status=$?
  fi
  for f in UpdateFWResult.txt FWVersionResult.txt Version_BinFile.txt Version_HubSPI.txt; do
    if [ -f "$scratch/$f" ]; then
      echo "--- $f ---"
      tr -d '\r' <"$scratch/$f"
    fi
  done
  echo "--- exit status: $status ---"
done

# The recording's lines without what only a recording holds (its last two
# members, "ms" and "out"); the tables as a count of digits, to fit a screen.
strip_recorded() { sed -E 's/,"ms":[^,]*,"out":("[0-9a-f]*"|null)\}$/}/' "$1"; }
short() { sed -E 's/"targets":"([0-9a-f]{2})[0-9a-f]*"/"targets":"\1…"/'; }

echo
echo "=== the replay's journal (left) beside the recording's (right) ==="
replayed="$scratch/hubsim/journal.jsonl"
[ -f "$replayed" ] || : >"$replayed"
strip_recorded "$recording/journal.jsonl" >"$scratch/recording.jsonl"
diff --side-by-side --width=200 <(short <"$replayed") <(short <"$scratch/recording.jsonl")
if cmp -s "$replayed" "$scratch/recording.jsonl"; then
  echo "journals: the same $(wc -l <"$replayed") calls"
  verdict=0
else
  echo "journals: they differ (full lines: diff $replayed $scratch/recording.jsonl)"
  verdict=1
fi
echo "the replay's station, debug_UI.log and outputs: $scratch"
exit $verdict
