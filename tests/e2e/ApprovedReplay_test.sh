#!/usr/bin/env bash
# scripts/replay.sh checks the images against the bundle's manifest before it
# replays: a --no-images bundle replayed with a STATION whose image differs
# from the manifest's SHA-256 (changed by a byte, or missing) stops with
# exit 2 and names the image, and so does a bundle whose own image was
# changed; the station as it was replays as before. The bundle of a station
# with a list of approved images holds the list.
#   ApprovedReplay_test.sh <dev build folder> [<windows build folder>]
# With a Windows build the run and the bundles are made with it under Wine
# (in the suite's prefix); the refused replays stop before any program runs.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
win=""
[ $# -ge 2 ] && win=$(cd "$2" && pwd)
# shellcheck source=tests/e2e/RecordedStation.sh
source "$root/tests/e2e/RecordedStation.sh" approvedreplay

# run PROGRAM ARG...: one run in the station, through the recorder.
run() { recorded_run "$station" "$work/out" "$@"; }
replay() {
  status=0
  env -u WINEPREFIX "${program_env[@]}" "$root/scripts/replay.sh" "$@" >"$work/out" 2>&1 || status=$?
}
failed=0
fail() {
  echo "$*"
  failed=1
}
# flip FILE: the lowest bit of its last byte changed.
flip() {
  local size last
  size=$(stat -c %s "$1")
  last=$(od -An -tu1 -j $((size - 1)) -N1 "$1" | tr -d ' ')
  printf '%b' "\\$(printf '%03o' $((last ^ 1)))" | dd of="$1" bs=1 seek=$((size - 1)) conv=notrunc \
    status=none
}
# refused WHAT IMAGE ARG...: replay.sh exits 2, names IMAGE, and runs nothing.
refused() {
  local what=$1 image=$2
  shift 2
  replay "$@"
  [ "$status" -eq 2 ] || { fail "$what: status $status, not 2"; cat "$work/out"; }
  grep -q "^replay: .*$image" "$work/out" || { fail "$what: $image is not named"; cat "$work/out"; }
  grep -q "^=== run" "$work/out" && fail "$what: a run was replayed before the images were checked"
}

# The station with a list of its images, and one update recorded.
(cd "$station/Binfile" && sha256sum -- *.BIN >SHA256SUMS)
run "$updater" /u
[ "$status" -eq 0 ] || { fail "/u: status $status"; cat "$work/out"; }
run "$checker" --bundle "$work/bare" --no-images
[ "$status" -eq 0 ] || { fail "--bundle --no-images: status $status"; cat "$work/out"; }
run "$checker" --bundle "$work/whole"
[ "$status" -eq 0 ] || { fail "--bundle: status $status"; cat "$work/out"; }
cmp -s "$station/Binfile/SHA256SUMS" "$work/bare/Binfile/SHA256SUMS" ||
  fail "the --no-images bundle does not hold Binfile/SHA256SUMS"
jq -e '.files[] | select(.path == "Binfile/SHA256SUMS")' "$work/whole/manifest.json" >/dev/null ||
  fail "the manifest does not list Binfile/SHA256SUMS"

# The station as it was: replayed as before.
replay "$work/bare" "$station"
[ "$status" -eq 0 ] || { fail "the station as it was: status $status"; cat "$work/out"; }
image=$(cd "$station/Binfile" && find . -maxdepth 1 -name '*.BIN' -printf '%P\n' | sort | head -n 1)
[ -n "$image" ] || { echo "the station has no image"; exit 1; }

# One image of the station changed by a byte.
cp -r "$station" "$work/changed"
flip "$work/changed/Binfile/$image"
refused "a station image changed by a byte" "Binfile/$image" "$work/bare" "$work/changed"
# One image missing.
cp -r "$station" "$work/missing"
rm "$work/missing/Binfile/$image"
refused "a station image missing" "Binfile/$image" "$work/bare" "$work/missing"
# A bundle whose own image was changed after it was made.
flip "$work/whole/Binfile/$image"
refused "a bundle image changed by a byte" "Binfile/$image" "$work/whole"

one_suite_server || failed=1
[ $failed -eq 0 ] && echo "approved replay: each image checked against the manifest${win:+ (under Wine)}"
exit $failed
