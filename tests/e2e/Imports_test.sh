#!/usr/bin/env bash
# The DLLs the Windows programs import: HubFWUpdate.exe exactly the three it
# has always imported (SHA-256 for its record comes from CryptoAPI in
# advapi32.dll, which it imports for the registry), and neither program
# bcrypt.dll.
#   Imports_test.sh <windows build folder>
set -uo pipefail
win=$1
dump=$(command -v i686-w64-mingw32-objdump || command -v objdump) || {
  echo "imports: no objdump"; exit 1
}
dlls() { "$dump" -p "$1" | awk '/DLL Name:/ { print tolower($3) }' | sort; }

failed=0
update=$(dlls "$win/HubFWUpdate.exe") || failed=1
check=$(dlls "$win/HubFWCheck.exe") || failed=1
expected=$(printf '%s\n' advapi32.dll kernel32.dll msvcrt.dll)
if [ "$update" != "$expected" ]; then
  echo "imports: HubFWUpdate.exe imports another list than before:"; echo "$update"; failed=1
fi
for program in HubFWUpdate.exe HubFWCheck.exe; do
  if dlls "$win/$program" | grep -qx bcrypt.dll; then
    echo "imports: $program imports bcrypt.dll"; failed=1
  fi
done
if ! grep -qx advapi32.dll <<<"$check"; then
  echo "imports: HubFWCheck.exe does not import advapi32.dll (CryptoAPI):"; echo "$check"; failed=1
fi
[ $failed -eq 0 ] && echo "imports: HubFWUpdate.exe imports $(echo "$update" | tr '\n' ' ')and neither program bcrypt.dll"
exit $failed
