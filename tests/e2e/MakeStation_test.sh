#!/usr/bin/env bash
# scripts/make-station.sh: a usage line for wrong arguments before anything
# happens; a new, empty or earlier simulated station folder is made afresh;
# any other folder, a file, the bundled station and a missing image tool are
# refused with everything left as it was.
#   MakeStation_test.sh <dev build folder>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
imagegen=$1/hubfw_imagegen
script=$root/scripts/make-station.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-makestation-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "make-station test: $*"; failures=$((failures + 1)); }

# Runs the script; the exit status in $status, standard error in $err.
run() {
  status=0
  err=$("$script" "$@" 2>&1 >/dev/null) || status=$?
}

# A made station: the settings, the four images and the registered filter.
is_station() {
  [ -f "$1/Setting.ini" ] && [ -f "$1/hubsim/bench.json" ] && [ ! -e "$1/README.md" ] &&
    [ "$(find "$1/Binfile" -name '*.BIN' | wc -l)" -eq 4 ] &&
    [ -f "$1/hubsim/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}/UpperFilters" ]
}

# Wrong arguments: the usage line and status 2, nothing made.
usage="usage: scripts/make-station.sh <destination folder> <hubfw_imagegen program>"
for args in "" "only-one" "one two three" "EMPTY-DEST"; do
  cd "$work" || exit 1
  case $args in
  "") run ;;
  EMPTY-DEST) run "" "$imagegen" ;;
  *) read -r -a words <<<"$args"; run "${words[@]}" ;;
  esac
  [ "$status" -eq 2 ] || fail "arguments '$args': status $status, expected 2"
  [ "$err" = "$usage" ] || fail "arguments '$args': said '$err'"
done
[ -z "$(ls -A "$work")" ] || fail "wrong arguments made something: $(ls -A "$work")"

# New, empty and earlier-station folders are made afresh.
run "$work/new/station" "$imagegen"
if [ "$status" -ne 0 ] || ! is_station "$work/new/station"; then fail "a new folder: status $status, $err"; fi
mkdir "$work/empty"
run "$work/empty" "$imagegen"
if [ "$status" -ne 0 ] || ! is_station "$work/empty"; then fail "an empty folder: status $status, $err"; fi
echo leftover >"$work/new/station/Binfile/OLD.BIN"
run "$work/new/station" "$imagegen"
if [ "$status" -ne 0 ] || ! is_station "$work/new/station" || [ -e "$work/new/station/Binfile/OLD.BIN" ]; then
  fail "an earlier station is not made afresh: status $status, $err"
fi

# Refused, with the folder or file as it was.
mkdir -p "$work/home/documents" "$work/real"
echo keep >"$work/home/documents/letter.txt"
echo "[Misc]" >"$work/real/Setting.ini" # a station of real hubs: no simulated machine
echo keep >"$work/file"
for dest in "$work/home" "$work/real" "$work/file" "$root/examples/station" \
  "$root/examples/station/hubsim" "$root/examples"; do
  before=$(cd "$(dirname "$dest")" && find "$(basename "$dest")" -exec stat -c '%n %s %Y' {} + | sort)
  run "$dest" "$imagegen"
  after=$(cd "$(dirname "$dest")" && find "$(basename "$dest")" -exec stat -c '%n %s %Y' {} + | sort)
  [ "$status" -eq 1 ] || fail "$dest: status $status, expected a refusal"
  [[ $err == "make-station: $dest "*"nothing was removed" ]] || fail "$dest: said '$err'"
  [ "$before" = "$after" ] || fail "$dest was changed by a refusal"
done

# A missing image tool is refused before the earlier station is removed.
run "$work/empty" "$work/no-such-imagegen"
[ "$status" -eq 1 ] || fail "a missing image tool: status $status"
[[ $err == *"no-such-imagegen is not a program"* ]] || fail "a missing image tool: said '$err'"
is_station "$work/empty" || fail "a missing image tool removed the earlier station"

[ "$failures" -eq 0 ] || exit 1
echo "make-station test: all passed"
