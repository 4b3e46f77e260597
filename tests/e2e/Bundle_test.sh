#!/usr/bin/env bash
# HubFWCheck --bundle after three runs through the recording library (/u with
# a failing write; the hub reseated and /u again; then /i): every file of the
# bundle is in its manifest with the size and SHA-256 that sha256sum gives,
# the station is unchanged apart from the bundle's own run in hubrec/, the
# bundle's hubrec/ is the recording as it was before, and scripts/replay.sh
# replays the bundle alone; without its images it needs the station.
#   Bundle_test.sh <dev build folder> [<windows build folder>]
# With a Windows build the runs and the bundle are made with it under Wine
# (in the suite's prefix), and the replay runs under Wine in a prefix of its
# own.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
win=""
[ $# -ge 2 ] && win=$(cd "$2" && pwd)
# shellcheck source=tests/e2e/RecordedStation.sh
source "$root/tests/e2e/RecordedStation.sh" bundletest

# run PROGRAM ARG...: one run in the station, through the recorder; its exit
# status in $status, its output in $work/out.
run() { recorded_run "$station" "$work/out" "$@"; }
bench() {
  jq "$1" "$station/hubsim/bench.json" >"$station/hubsim/bench.new" &&
    mv "$station/hubsim/bench.new" "$station/hubsim/bench.json"
}
failed=0
fail() {
  echo "$*"
  failed=1
}
# Each JSON document of a bundle against its schema in docs/schema/.
valid_documents() {
  local f problems
  for f in plan.json verify.json station.json manifest.json; do
    problems=$(/usr/bin/python3 "$root/tests/e2e/SchemaCheck.py" "$1/$f" 2>&1) ||
      fail "${1#"$work"/}/$f against its schema: $problems"
  done
}

# A folder's files with their sizes and digests, and its folders, one a line;
# the simulator's journal and the recording aside (both grow with the
# bundle's own calls).
listing() {
  (cd "$1" && find . -path ./hubrec -prune -o -path ./hubsim/journal.jsonl -prune -o \
     \( -type d -printf 'dir %P\n' \) -o \( -type f -printf 'file %P %s ' -exec sha256sum {} \; \))
}

# --- the three runs ---
bench '.hubs[1].updateResult = 18'
run "$updater" /u
[ "$status" -eq 2 ] || fail "the failing /u: status $status"
bench '.hubs[1].updateResult = 0'
run "$updater" /u
[ "$status" -eq 0 ] || fail "the second /u: status $status"
run "$updater" /i
cp -r "$station/hubrec" "$work/hubrec-before"
listing "$station" >"$work/before"

# --- the bundle ---
run "$checker" --bundle "$work/bundle"
[ "$status" -eq 0 ] || { fail "HubFWCheck --bundle: status $status"; cat "$work/out"; }
cp "$work/out" "$work/bundle-console"
bundle=$work/bundle
manifest=$bundle/manifest.json
[ -f "$manifest" ] || { echo "no manifest.json"; cat "$work/out"; exit 1; }
valid_documents "$bundle"

# Every file of the bundle, the manifest aside, is in it with its size and
# SHA-256, and nothing else is.
jq -r '.files[] | "\(.path) \(.size) \(.sha256)"' "$manifest" | sort >"$work/manifest-files"
(cd "$bundle" && find . -type f ! -path ./manifest.json -printf '%P %s\n' | sort |
   while read -r path size; do
     echo "$path $size $(sha256sum -b "$path" | cut -c1-64)"
   done) >"$work/bundle-files"
diff "$work/manifest-files" "$work/bundle-files" >"$work/diff" ||
  { fail "the manifest (<) and the bundle's files (>) differ:"; cat "$work/diff"; }
for f in Setting.ini debug_UI.log FWVersionResult.txt plan.json verify.json station.json \
  hubrec/journal.jsonl hubrec/bench.json hubrec/run-1/UpdateFWResult.txt \
  hubrec/run-2/UpdateFWResult.txt hubrec/run-3/FWVersionResult.txt; do
  grep -q "^$f " "$work/manifest-files" || fail "the bundle lacks $f"
done
# Every image, copied and listed with its digest.
(cd "$station" && for f in Binfile/*; do echo "$f $(sha256sum -b "$f" | cut -c1-64) true"; done) \
  >"$work/station-images"
jq -r '.images[] | "\(.path) \(.sha256) \(.included)"' "$manifest" >"$work/manifest-images"
diff "$work/station-images" "$work/manifest-images" >"$work/diff" ||
  { fail "the station's images (<) and the manifest's (>) differ:"; cat "$work/diff"; }
[ "$(jq -r .whole "$manifest")" = true ] || fail "the manifest says the bundle is not whole"

# The station is unchanged; its recording only gained the bundle's own run.
listing "$station" >"$work/after"
diff "$work/before" "$work/after" >"$work/diff" ||
  { fail "the station changed (before <, after >):"; cat "$work/diff"; }
before_lines=$(wc -l <"$work/hubrec-before/journal.jsonl")
head -n "$before_lines" "$station/hubrec/journal.jsonl" | cmp -s - "$work/hubrec-before/journal.jsonl" ||
  fail "the recording's journal is not what it was, followed by the bundle's run"
tail -n +"$((before_lines + 1))" "$station/hubrec/journal.jsonl" >"$work/added"
[ "$(jq -r 'select(.event == "start") | "\(.run) \(.program | test("HubFWCheck(\\.exe)?$")) \(.arguments[0])"' \
  "$work/added")" = "4 true --bundle" ] || fail "the bundle's calls are not recorded as run 4, of HubFWCheck"
[ "$(jq -r '.run' "$work/added" | sort -u)" = 4 ] || fail "lines of other runs were added"
[ -e "$station/hubrec/run-4" ] && fail "the bundle's run got a run-4/ folder"
for f in "$work"/hubrec-before/run-*/*; do
  cmp -s "$f" "$station/hubrec/${f#"$work"/hubrec-before/}" || fail "${f#"$work"/} changed"
done
# The bundle's hubrec/ is the recording as it was before the bundle's calls.
diff -r -x lock "$work/hubrec-before" "$bundle/hubrec" >"$work/diff" ||
  { fail "the bundle's hubrec/ is not the recording before the bundle:"; cat "$work/diff"; }

# --- replayed alone ---
replay() {
  status=0
  env -u WINEPREFIX "${program_env[@]}" "$root/scripts/replay.sh" "$@" >"$work/out" 2>&1 || status=$?
}
replay "$bundle"
if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$work/out")" != "replay: the same: 3 runs (1, 2, 3)" ]; then
  fail "replay.sh BUNDLE: status $status"
  cat "$work/out"
fi

# --- without its images: listed, not copied; the replay needs the station ---
run "$checker" --bundle "$work/bare" --no-images
[ "$status" -eq 0 ] || { fail "--no-images: status $status"; cat "$work/out"; }
[ -e "$work/bare/Binfile" ] && fail "--no-images: the images were copied"
valid_documents "$work/bare"
jq -r '.images[] | "\(.path) \(.sha256) \(.included)"' "$work/bare/manifest.json" |
  sed 's/ false$/ true/' | diff "$work/station-images" - >/dev/null ||
  fail "--no-images: the manifest does not list each image with its digest, not included"
replay "$work/bare"
[ "$status" -eq 2 ] || { fail "replay.sh of a bundle without images: status $status"; cat "$work/out"; }
replay "$work/bare" "$station"
[ "$status" -eq 0 ] || { fail "replay.sh BUNDLE STATION: status $status"; cat "$work/out"; }

# The console's count is the bundle's files, the manifest among them.
count=$(sed -nE 's/^([0-9]+) files, .*/\1/p' "$work/bundle-console")
[ "$count" = "$(find "$bundle" -type f | wc -l)" ] ||
  fail "the console counts $count files, the bundle holds $(find "$bundle" -type f | wc -l)"

# --- bundles that a replay cannot take alone, each saying what it lacks ---
# bundle_of NAME STATION PROGRAM [ARG...]: a bundle of the station in $work/NAME.
bundle_of() {
  local name=$1 dir=$2 program=$3
  shift 3
  status=0
  if [ -n "$win" ]; then
    (cd "$dir" && in_suite_prefix "$program" --bundle "$work/$name" "$@" </dev/null \
       >"$work/out" 2>&1) || status=$?
  else
    (cd "$dir" && HUBSIM_DIR="$dir/hubsim" "$program" --bundle "$work/$name" "$@" </dev/null \
       >"$work/out" 2>&1) || status=$?
  fi
}
# The checker straight from the build: no recorder in place.
plain=$build/HubFWCheck
[ -n "$win" ] && plain=$win/HubFWCheck.exe
# case | the station changed by | the bundle's console and station.json | the replay's line
cases=(
  "norecording|rm -rf hubrec|the bundle holds no recording .*: it cannot be replayed|a support bundle without a recording .*: it cannot be replayed"
  "nosettings|rm Setting.ini|the station has no Setting.ini: a replay needs a STATION folder|holds no Setting.ini \(the station had none"
  "noimages|rm Binfile/*|the station's Binfile holds no image \(\*.BIN\): a replay needs a STATION folder|holds no images \(the station's Binfile held no image"
  "withoutimages|:|taken with --no-images: a replay needs a STATION folder|holds no images \(taken with --no-images\)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name change said replayed <<<"$row"
  cp -r "$station" "$work/$name-station"
  (cd "$work/$name-station" && eval "$change")
  program=$checker
  [ "$name" = norecording ] && program=$plain
  options=()
  [ "$name" = withoutimages ] && options=(--no-images)
  bundle_of "$name" "$work/$name-station" "$program" "${options[@]}"
  [ "$status" -eq 0 ] || { fail "$name: the bundle's status $status"; cat "$work/out"; }
  valid_documents "$work/$name"
  grep -qE "^replay: $said" "$work/out" || { fail "$name: the bundle's console does not say it"; cat "$work/out"; }
  jq -e --arg said "^$said" '.replay.text | test($said)' "$work/$name/station.json" >/dev/null ||
    fail "$name: station.json does not say it: $(jq -c .replay "$work/$name/station.json")"
  [ "$(jq -r .replay.alone "$work/$name/station.json")" = false ] || fail "$name: station.json says it replays alone"
  replay "$work/$name"
  if [ "$status" -ne 2 ] || ! grep -qE "^replay: .*$replayed" "$work/out"; then
    fail "$name: replay.sh BUNDLE: status $status"
    cat "$work/out"
  fi
done
jq -e '.replay == {recording: true, settings: true, images: 4, alone: true,
  text: "the bundle replays alone (scripts/replay.sh FOLDER)"}' "$bundle/station.json" >/dev/null ||
  fail "the whole bundle's station.json: $(jq -c .replay "$bundle/station.json")"

one_suite_server || failed=1
[ $failed -eq 0 ] && echo "bundle: whole, the station unchanged, replayed alone${win:+ (under Wine)}"
exit $failed
