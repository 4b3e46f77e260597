#!/usr/bin/env bash
# The POSIX and the Windows builds on the same station give the same outputs:
# each run mode is run in two copies of the bundled station, one per build,
# and the result files, the debug log and the simulator's journal must be
# byte-identical after every run, the console text equal apart from line ends.
#   CrossBuild_test.sh <dev build folder> <windows build folder>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dev=$1
win=$2
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$win/../wineprefix}
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-cross-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$root/scripts/make-station.sh" "$work/posix" "$dev/hubfw_imagegen" || exit 1
"$root/scripts/make-station.sh" "$work/windows" "$dev/hubfw_imagegen" || exit 1

failed=0
step=0
for args in "/u" "/u" "/fwb" "/fwc" "/i" "/x" "/u /HMD" ""; do
  step=$((step + 1))
  # shellcheck disable=SC2086
  (cd "$work/posix" && HUBSIM_DIR="$work/posix/hubsim" "$dev/HubFWUpdate" $args </dev/null \
     >"$work/posix.out" 2>&1)
  posix_status=$?
  # The prefix is shared with the other wine tests: the exclusive lock for the
  # run, since the program's machine lock (a Global mutex) covers the whole
  # prefix and the runs of the wine tests take turns; -o keeps it from Wine's
  # processes, whose server outlives the run.
  # shellcheck disable=SC2086
  (cd "$work/windows" && HUBSIM_DIR="" flock -x -o "$WINEPREFIX.lock" wine "$win/HubFWUpdate.exe" \
     $args </dev/null >"$work/windows.out" 2>&1)
  windows_status=$?
  label="run $step ('$args')"
  if [ "$posix_status" != "$windows_status" ]; then
    echo "$label: exit status $posix_status (POSIX) vs $windows_status (Windows)"
    failed=1
  fi
  # The interactive flow ends with the command interpreter's own PAUSE prompt.
  if ! diff <(tr -d '\r' <"$work/posix.out" | grep -v '^Press any key') \
            <(tr -d '\r' <"$work/windows.out" | grep -v '^Press any key') >"$work/diff"; then
    echo "$label: console text differs:"; cat "$work/diff"; failed=1
  fi
  for f in debug_UI.log FWVersionResult.txt UpdateFWResult.txt Version_BinFile.txt \
           Version_HubSPI.txt hubsim/journal.jsonl; do
    a="$work/posix/$f" b="$work/windows/$f"
    if [ -e "$a" ] || [ -e "$b" ]; then
      if ! cmp -s "$a" "$b"; then
        echo "$label: $f differs"; diff <(od -c "$a") <(od -c "$b") | head -20; failed=1
      fi
    fi
  done
done
[ $failed -eq 0 ] && echo "cross-build: $step runs, outputs identical"
exit $failed
