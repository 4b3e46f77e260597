#!/usr/bin/env bash
# Runs the README's demo command and checks what it shows: the first update
# writes the hubs that need it and completes, the second finds them up to date.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(bash "$root/scripts/demo.sh" 2>&1)
status=$?
fail() { echo "demo: $*"; echo "$out"; exit 1; }
[ $status -eq 0 ] || fail "scripts/demo.sh exited $status"

first=$(printf '%s\n' "$out" | sed -n '/=== First update/,/=== Second update/p')
second=$(printf '%s\n' "$out" | sed -n '/=== Second update/,/=== Image versions/p')
reports=$(printf '%s\n' "$out" | sed -n '/=== Image versions/,$p')

grep -q "Device(2) Update .*DOCK_USB3.BIN In Progress" <<<"$first" || fail "device 2 was not written"
grep -q "Device(3) Update .*DOCK_DATA.BIN In Progress" <<<"$first" || fail "device 3 was not written"
grep -q "Firmware Update Completely" <<<"$first" || fail "the first run did not complete"
grep -q -- "--- exit status: 0 ---" <<<"$first" || fail "the first run did not exit 0"
grep -q "In Progress" <<<"$second" && fail "the second run wrote a hub again"
for n in 2 3 4; do
  grep -q "Device($n) firmware version is at the same level. Update is unnecessary." <<<"$second" ||
    fail "device $n is not reported up to date on the second run"
done
grep -q "Firmware Update Completely" <<<"$second" || fail "the second run did not complete"
grep -q "Hub_3_FW_Ver=0211" <<<"$reports" || fail "the image report lacks entry 3"
grep -q "Hub_1_FW_Ver=0139" <<<"$reports" || fail "the image report lacks entry 1"
grep -q "Hub_2_FW_Ver=0121" <<<"$reports" || fail "the flash report does not show the new version"
check=$(printf '%s\n' "$out" | sed -n '/=== Version check/,$p')
grep -q "^Device\[2\] firmware version is the newer.$" <<<"$check" || fail "/i does not report device 2"
grep -q -- "--- exit status: 1 ---" <<<"$check" || fail "/i did not exit 1 after the update"
grep -q "its status 1 is its answer, not a failure" <<<"$check" || fail "the demo does not say what /i's 1 means"
echo "demo: ok"
