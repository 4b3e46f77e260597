#!/usr/bin/env bash
# Makes a ready copy of the bundled simulated station (examples/station):
#   scripts/make-station.sh <destination folder> <hubfw_imagegen program>
# The images are generated into Binfile/, and the filter driver is registered
# in the simulated registry ("hx457filter" in the USB class UpperFilters).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$1
imagegen=$2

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
