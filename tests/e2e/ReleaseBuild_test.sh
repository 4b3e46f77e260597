#!/usr/bin/env bash
# The release builds ship without symbols, and the Windows executable's
# header names Windows Vista (6.0), the oldest Windows that has every
# function it imports (GetTickCount64).
#   ReleaseBuild_test.sh <windows build folder>
# The POSIX release preset is built here (a no-op when scripts/demo.sh has
# built it already).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
windows=$1
failures=0
fail() { echo "release build: $*"; failures=$((failures + 1)); }

exe="$windows/HubFWUpdate.exe"
if [ ! -f "$exe" ]; then
  fail "$exe is missing (build the windows preset first)"
else
  header=$(objdump -p "$exe")
  field() { awk -v name="$1" '$1 == name { print $2 }' <<<"$header"; }
  subsystem="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
  [ "$subsystem" = 6.0 ] || fail "subsystem version $subsystem, not 6.0"
  os="$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
  [ "$os" = 6.0 ] || fail "operating system version $os, not 6.0"
  grep -q "GetTickCount64" <<<"$header" || fail "GetTickCount64 is no longer imported: revisit 6.0"
  for binary in "$exe" "$windows/QZRHubAPI.dll"; do
    # Whole outputs first: grep -q would end the pipe early (pipefail).
    grep -qx $'\tsymbols stripped' <<<"$(objdump -p "$binary")" || fail "$binary keeps its symbols"
    grep -qx "no symbols" <<<"$(objdump -t "$binary")" || fail "$binary has a symbol table"
  done
fi

cd "$root" || exit 1
if ! { cmake --preset release && cmake --build --preset release -j 4 --target HubFWUpdate QZRHubAPI; } >/dev/null; then
  fail "the release preset does not build"
else
  for binary in build/release/HubFWUpdate build/release/libQZRHubAPI.so; do
    sections=$(readelf -S "$binary")
    grep -q '\.symtab' <<<"$sections" && fail "$binary keeps its symbol table"
    grep -q '\.debug' <<<"$sections" && fail "$binary keeps debug sections"
  done
  # Stripped, the library still offers its four operations.
  exported=$(nm -D --defined-only build/release/libQZRHubAPI.so)
  for name in QZ_GetAPIVersion QZ_EnumHubInfo QZ_EnumHubFWInfo QZ_UpdateISP; do
    grep -qw "$name" <<<"$exported" ||
      fail "libQZRHubAPI.so does not export $name"
  done
fi

[ $failures -eq 0 ] || exit 1
echo "release build: ok"
