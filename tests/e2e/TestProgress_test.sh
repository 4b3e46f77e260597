#!/usr/bin/env bash
# shellcheck disable=SC2016 # the fake tools' texts are scripts of their own
# scripts/test.sh on fake tools: while a build runs it says, at least every
# tick, how many objects are built of how many; while a label runs, how many
# tests are done of how many. The tick is shortened (HUBFW_TICK_SECONDS) and
# each fake build and label takes a few ticks. The run is in a copy of the
# scripts, on a PATH of the fake tools and the few real ones the script needs.
#   TestProgress_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-testprogress-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
bin=$work/bin
mkdir -p "$tree" "$bin"
cp -r "$root/scripts" "$tree/"
for tool in bash env sed awk grep find sort wc tr mkdir rm cat tail head sleep dirname nproc \
  xargs id cp mv basename date touch ls; do
  real=$(command -v "$tool") || { echo "no $tool on this machine"; exit 1; }
  ln -s "$real" "$bin/$tool"
done
fake() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
# Every package installed; the checks find nothing.
fake dpkg-query 'shift 2; for p in "$@"; do echo "$p install ok installed"; done'
fake dpkg 'echo amd64'
for tool in git clang-format shellcheck run-clang-tidy; do fake "$tool" 'exit 0'; done
# cmake --preset NAME: makefiles naming five objects; cmake --build: the five
# built, one a second.
fake cmake '
if [ "$1" = --preset ]; then
  mkdir -p "build/$2/CMakeFiles/t.dir"
  for k in 1 2 3 4 5; do echo "CMakeFiles/t.dir/f$k.cpp.o: f$k.cpp"; done >"build/$2/CMakeFiles/t.dir/build.make"
  exit 0
fi
for k in 1 2 3 4 5; do echo "[ $((k * 20))%] Building CXX object CMakeFiles/t.dir/f$k.cpp.o"; sleep 1; done'
# ctest ... --output-junit FILE: three tests, one a second, all passed.
fake ctest '
while [ $# -gt 0 ]; do [ "$1" = --output-junit ] && xml=$2; shift; done
for k in 1 2 3; do sleep 1; echo "$k/3 Test #$k: t$k ...   Passed    1.00 sec"; done
echo "100% tests passed, 0 tests failed out of 3"
{ echo "<testsuite>"
  for k in 1 2 3; do echo "<testcase name=\"t$k\" status=\"run\">"; echo "</testcase>"; done
  echo "</testsuite>"; } >"$xml"'

out=$work/out
env -i PATH="$bin" HOME="$work" HUBFW_TICK_SECONDS=2 bash "$tree/scripts/test.sh" >"$out" 2>&1
failed=0
for step in "build dev" "build windows" "build release"; do
  grep -qE "^test\.sh \[[0-9:]+\] $step: [0-9] of 5 objects built \([0-9]+ s so far\)$" "$out" ||
    { echo "no progress line of $step"; failed=1; }
done
for label in unit e2e; do
  grep -qE "^test\.sh \[[0-9:]+\] $label: [0-9] of 3 tests done \([0-9]+ s so far\)$" "$out" ||
    { echo "no progress line of the $label label"; failed=1; }
done
grep -q "^test.sh \[[0-9:]*\] build dev: ok" "$out" || { echo "the build step did not end"; failed=1; }
# No progress line after its step's verdict: each ticker ends with its step.
awk '/ build dev: ok/ { done = 1 } done && / build dev: [0-9] of / { bad = 1 } END { exit bad }' "$out" ||
  { echo "a progress line of the dev build came after its verdict"; failed=1; }
[ $failed -eq 0 ] || cat "$out"
[ $failed -eq 0 ] && echo "test.sh: progress lines while the builds and the labels run"
exit $failed
