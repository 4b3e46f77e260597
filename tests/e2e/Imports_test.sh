#!/usr/bin/env bash
# The SHA-256 provider is HubFWCheck's alone: HubFWCheck.exe imports
# bcrypt.dll, HubFWUpdate.exe does not.
#   Imports_test.sh <windows build folder>
set -uo pipefail
win=$1
dump=$(command -v i686-w64-mingw32-objdump || command -v objdump) || {
  echo "imports: no objdump"; exit 1
}
dlls() { "$dump" -p "$1" | awk '/DLL Name:/ { print tolower($3) }'; }

failed=0
update=$(dlls "$win/HubFWUpdate.exe") || failed=1
check=$(dlls "$win/HubFWCheck.exe") || failed=1
if grep -qx bcrypt.dll <<<"$update"; then
  echo "imports: HubFWUpdate.exe imports bcrypt.dll:"; echo "$update"; failed=1
fi
if ! grep -qx bcrypt.dll <<<"$check"; then
  echo "imports: HubFWCheck.exe does not import bcrypt.dll:"; echo "$check"; failed=1
fi
[ $failed -eq 0 ] && echo "imports: bcrypt.dll in HubFWCheck.exe only"
exit $failed
