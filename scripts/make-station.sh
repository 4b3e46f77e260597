#!/usr/bin/env bash
# Makes a ready copy of the bundled simulated station (examples/station):
#   scripts/make-station.sh <destination folder> <hubfw_imagegen program>
# The images are generated into Binfile/, and the filter driver is registered
# in the simulated registry ("hx457filter" in the USB class UpperFilters).
#
# The destination is made afresh. Only a folder that this script could have
# made is removed first: one that holds Setting.ini and hubsim/bench.json (a
# simulated station), or an empty one. Any other folder, a file, or the
# bundled station itself is refused, and nothing is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: scripts/make-station.sh <destination folder> <hubfw_imagegen program>" >&2
  exit 2
}
refuse() {
  echo "make-station: $1" >&2
  exit 1
}
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
# Options first, before anything is touched: a help word anywhere, and no
# word that looks like an option passed on to rm, cp or mkdir.
for word in "$@"; do
  case $word in -h | --help) help ;; esac
done
for word in "$@"; do
  case $word in -*) echo "make-station: unknown option $word" >&2; usage ;; esac
done
if [ $# -ne 2 ] || [ -z "$1" ] || [ -z "$2" ]; then usage; fi
dest=$1
imagegen=$2

if [ -d "$imagegen" ] || [ ! -x "$imagegen" ]; then
  refuse "$imagegen is not a program (build the hubfw_imagegen target first)"
fi
if [ -e "$dest" ] || [ -L "$dest" ]; then
  [ -d "$dest" ] || refuse "$dest is not a folder: nothing was removed"
  source_station=$(cd "$root/examples/station" && pwd -P)
  real_dest=$(cd "$dest" && pwd -P)
  case "$source_station/" in
  "$real_dest"/*) refuse "$dest holds the bundled station: nothing was removed" ;;
  esac
  case "$real_dest/" in
  "$source_station"/*) refuse "$dest lies in the bundled station: nothing was removed" ;;
  esac
  if [ -n "$(ls -A "$dest")" ] && { [ ! -f "$dest/Setting.ini" ] || [ ! -f "$dest/hubsim/bench.json" ]; }; then
    refuse "$dest is neither a simulated station (Setting.ini and hubsim/bench.json) nor empty: nothing was removed"
  fi
fi

rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
cp -r "$root/examples/station" "$dest"
rm -f "$dest/README.md"
mkdir -p "$dest/Binfile" "$dest/Driver"
"$imagegen" "$dest/Binfile"
key="$dest/hubsim/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}"
mkdir -p "$key"
# UTF-16LE multi-string: the one string, its terminator, and the closing empty string.
{ for c in h x 4 5 7 f i l t e r; do printf '%s\0' "$c"; done; printf '\0\0\0\0'; } > "$key/UpperFilters"
printf 'REG_MULTI_SZ' > "$key/UpperFilters.type"
