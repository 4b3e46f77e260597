#!/usr/bin/env bash
# Prepares the Wine prefix that the wine test label shares: created once, with
# the filter driver registered as a USB class upper filter.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
# Under the exclusive lock of the wine tests that change the registry (the
# suite's harness, tests/support/Station.cpp), in case a suite is running.
# Windows 10 by default, which the program (no supportedOS entries in its
# manifest) sees as 6.2, as on a real Windows 10; a test switches the version
# for itself under that lock.
flock -o "$WINEPREFIX.lock" \
  wine reg add 'HKLM\SYSTEM\CurrentControlSet\Control\Class\{36FC9E60-C465-11CF-8056-444553540000}' \
  /v UpperFilters /t REG_MULTI_SZ /d 'hx457filter' /f >/dev/null 2>&1
flock -o "$WINEPREFIX.lock" \
  wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
wineserver -w
