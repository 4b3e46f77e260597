#!/usr/bin/env bash
# Prepares a Wine prefix for the Windows build: made once, Windows 10, with
# the filter driver registered as a USB class upper filter. Prints nothing
# when all went well.
#
#   scripts/wine-prefix.sh
#       the prefixes the wine test label uses: build/wineprefix (64-bit, the
#       program under WOW64) and build/wineprefix32 (32-bit Windows, for the
#       cases that need WOW64 off)
#   scripts/wine-prefix.sh --prefix DIR --arch win32|win64
#       DIR, made as a prefix of that bitness if it is new
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/wine-prefix.sh [--prefix DIR --arch win32|win64]" >&2
  exit 2
}

fail() {
  echo "wine-prefix: $*" >&2
  exit 1
}

# The bitness an existing prefix was made with ("win32" or "win64"), from the
# "#arch=" line Wine writes near the top of its system.reg.
prefix_arch() {
  sed -n 's/^#arch=\(win32\|win64\)$/\1/p;10q' "$1/system.reg"
}

# prepare DIR ARCH: DIR must be an absolute path.
prepare() {
  local dir=$1 arch=$2
  export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -f "$dir/system.reg" ]; then
    local made
    made=$(prefix_arch "$dir")
    [ "$made" = "$arch" ] || fail "$dir is a ${made:-Wine prefix of unknown bitness}${made:+ prefix}, not $arch"
  else
    # Only into a new or empty folder, or one that a wineboot left half made:
    # never over someone's files.
    if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ] && [ ! -e "$dir/dosdevices" ]; then
      fail "$dir is not empty and is not a Wine prefix"
    fi
    mkdir -p "$dir" || fail "cannot make $dir"
    WINEARCH=$arch wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    [ -f "$dir/system.reg" ] || fail "wineboot could not make a $arch prefix in $dir"
  fi
  # Under the exclusive lock of the wine tests that change the registry (the
  # suite's harness, tests/support/Station.cpp), in case a suite is running.
  # Windows 10 by default, which the program (no supportedOS entries in its
  # manifest) sees as 6.2, as on a real Windows 10; a test switches the
  # version for itself under that lock.
  flock -o "$dir.lock" \
    wine reg add 'HKLM\SYSTEM\CurrentControlSet\Control\Class\{36FC9E60-C465-11CF-8056-444553540000}' \
    /v UpperFilters /t REG_MULTI_SZ /d 'hx457filter' /f >/dev/null 2>&1 ||
    fail "cannot register the filter driver in $dir"
  flock -o "$dir.lock" \
    wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1 ||
    fail "cannot set Windows 10 in $dir"
  wineserver -w
}

help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
for word in "$@"; do
  case $word in -h | --help) help ;; esac
done

if [ $# -eq 0 ]; then
  # Both at once: each is a wineboot of its own.
  prepare "$PWD/build/wineprefix" win64 &
  win64=$!
  prepare "$PWD/build/wineprefix32" win32 &
  win32=$!
  status=0
  wait "$win64" || status=1
  wait "$win32" || status=1
  exit $status
fi

dir="" arch=""
while [ $# -gt 0 ]; do
  case $1 in
  --prefix)
    if [ $# -lt 2 ] || [ -z "$2" ]; then usage; fi
    dir=$2
    shift 2
    ;;
  --arch)
    [ $# -ge 2 ] || usage
    case $2 in win32 | win64) arch=$2 ;; *) usage ;; esac
    shift 2
    ;;
  *) echo "wine-prefix: unknown argument $1" >&2; usage ;;
  esac
done
if [ -z "$dir" ] || [ -z "$arch" ]; then usage; fi
# Wine takes an absolute prefix; relative paths are the caller's, not the
# repository's (this script works from the repository's top).
case $dir in
/*) ;;
*) dir="$caller/$dir" ;;
esac
while [ "${#dir}" -gt 1 ] && [ "${dir%/}" != "$dir" ]; do dir=${dir%/}; done
prepare "$dir" "$arch"
