#!/usr/bin/env bash
# scripts/layers.sh on a copy of the modules' sources and docs/architecture.md:
# the tree as it is passes; an upward include (core/ including app/, or
# firmware/ including <app/App.h>), a sideways one between stages, one that climbs out with "../", a folder of
# sources without a row, and an include that the doc's table stops allowing
# each fail, naming the file and line. The rules come from the doc's table:
# the last case edits only the doc.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "layers test: $*"; failures=$((failures + 1)); }

# The C++ sources and the doc, without the build output, copied once; each
# case starts from a fresh copy of that.
mkdir -p "$work/base/docs"
(cd "$root" && find . \( -name '.?*' -o -path ./build \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 cp --parents -t "$work/base")
cp "$root/docs/architecture.md" "$work/base/docs/"
copy() {
  rm -rf "$work/tree"
  cp -a "$work/base" "$work/tree"
}

# Runs the check on the copy; expects its status and a line on stderr.
check() {
  local name=$1 status=$2 line=$3
  "$root/scripts/layers.sh" "$work/tree" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: status $got, not $status: $(cat "$work/out" "$work/err")"
  if [ -n "$line" ] && ! grep -qF -- "$line" "$work/err"; then
    fail "$name: no line \"$line\" in: $(cat "$work/err")"
  fi
}

# Adds an include as the line after the first include of a file; prints its
# line number. The include is "INCLUDE", or <INCLUDE> when it is written so.
plant() {
  local file=$1 include=$2
  local at
  at=$(grep -n '^#include' "$work/tree/$file" | head -n 1 | cut -d: -f1)
  case "$include" in
  \<*) sed -i "${at}a #include $include" "$work/tree/$file" ;;
  *) sed -i "${at}a #include \"$include\"" "$work/tree/$file" ;;
  esac
  echo $((at + 1))
}

copy
check "the tree as it is" 0 ""
grep -q "follow the table" "$work/out" || fail "no verdict line on a clean tree: $(cat "$work/out")"

n=$(plant core/Writers.h app/App.h)
check "core/ including app/" 1 "core/Writers.h:$n: includes \"app/App.h\", which core/ may not include"

copy
n=$(plant settings/Loaders.cpp hub/Hub.h)
check "a stage including another" 1 "settings/Loaders.cpp:$n: includes \"hub/Hub.h\", which settings/ may not include"

copy
n=$(plant checker/Run.cpp ../app/App.h)
check "a climb out of the folder" 1 "checker/Run.cpp:$n: includes \"app/App.h\", which checker/ may not include"

# The source root is a public include folder: <app/App.h> compiles from any
# module, and is checked as "app/App.h" is; an allowed module's header in
# angle brackets passes, as does a package's folder (<nlohmann/...>).
copy
n=$(plant firmware/Update.cpp '<app/App.h>')
check "firmware/ including <app/App.h>" 1 "firmware/Update.cpp:$n: includes \"app/App.h\", which firmware/ may not include"

copy
plant firmware/Update.cpp '<core/Records.h>' >/dev/null
plant firmware/Update.cpp '<nlohmann/json.hpp>' >/dev/null
check "firmware/ including <core/Records.h> and <nlohmann/json.hpp>" 0 ""

copy
n=$(plant sim/Sim.cpp core/Context.h)
check "sim/ including core/Context.h" 1 "sim/Sim.cpp:$n: includes \"core/Context.h\""

copy
mkdir -p "$work/tree/newmodule"
echo '// a module without a row' >"$work/tree/newmodule/New.cpp"
check "a folder without a row" 1 "newmodule/ holds C++ sources but has no row"

copy
# shellcheck disable=SC2016 # the backquotes are the doc's, not a command
sed -i 's/, `sim\/Bench.h` | runs the stages/ | runs the stages/' "$work/tree/docs/architecture.md"
grep -q 'sim/Bench.h` | runs the stages' "$work/tree/docs/architecture.md" &&
  fail "the doc's checker row was not edited"
check "the table no longer allowing sim/Bench.h" 1 "includes \"sim/Bench.h\", which checker/ may not include"

copy
# shellcheck disable=SC2016 # the backquotes are the doc's, not a command
sed -i 's/`core\/Records.h`, `core\/QZRHubAPI.h`, `platform\/` |/`core\/Records.h`, `core\/QZRHubAPI.h`, `core\/Missing.h`, `platform\/` |/' \
  "$work/tree/docs/architecture.md"
check "an entry that names nothing" 1 "may include \"core/Missing.h\", which does not exist"

if [ "$failures" -gt 0 ]; then
  echo "layers test: $failures failure(s)"
  exit 1
fi
echo "layers test: passed"
