#!/usr/bin/env bash
# Every script of scripts/ takes -h and --help (its usage on standard
# output, exit 0, nothing made) and refuses an unknown option (exit 2, the
# option named) before it touches anything. Each runs from a copy of the
# scripts in a scratch tree, so that a script that went on would build,
# install or make its folders there, where the test sees it.
#   ScriptOptions_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-scriptoptions-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/docs" "$work/cwd"
cp -r "$root/scripts" "$work/tree/"
cp -r "$root/examples" "$work/tree/"
cp "$root/docs/architecture.md" "$work/tree/docs/"
# A program that must never start.
printf '#!/bin/sh\necho started >"%s/started"\n' "$work" >"$work/imagegen"
chmod +x "$work/imagegen"

snapshot() { (cd "$work" && find . -printf '%P %y %s %T@\n' | sort); }

failed=0
# try LABEL STATUS PATTERN SCRIPT ARG...: the exit status, a line of the
# output (standard output for a status of 0, standard error otherwise)
# matching PATTERN, and nothing made or changed.
try() {
  local label=$1 want=$2 pattern=$3 script=$4 status=0
  shift 4
  snapshot >"$work/../before.$$"
  (cd "$work/cwd" && bash "$work/tree/scripts/$script" "$@" </dev/null \
     >"$work/../out.$$" 2>"$work/../err.$$") || status=$?
  local stream="$work/../err.$$"
  [ "$want" -eq 0 ] && stream="$work/../out.$$"
  local problem=""
  [ "$status" -eq "$want" ] || problem="status $status (wanted $want)"
  grep -qE -- "$pattern" "$stream" || problem+="${problem:+; }no line like \"$pattern\""
  [ "$want" -ne 0 ] || [ ! -s "$work/../err.$$" ] || problem+="${problem:+; }standard error not empty"
  snapshot | diff "$work/../before.$$" - >"$work/../diff.$$" ||
    problem+="${problem:+; }it made or changed files: $(tr '\n' ' ' <"$work/../diff.$$")"
  if [ -n "$problem" ]; then
    echo "$script $*: $label: $problem"
    sed 's/^/  out| /' "$work/../out.$$"
    sed 's/^/  err| /' "$work/../err.$$"
    failed=1
  fi
  rm -f "$work/../before.$$" "$work/../out.$$" "$work/../err.$$" "$work/../diff.$$"
}

# Every script of the folder: its help names it in its usage line.
for f in "$root"/scripts/*.sh; do
  script=${f##*/}
  try "-h" 0 "scripts/$script" "$script" -h
  try "--help" 0 "scripts/$script" "$script" --help
  try "an unknown option" 2 "--bogus" "$script" --bogus
done
# The help word among other arguments, and an option among the operands.
try "help before the operands" 0 "scripts/make-station.sh <destination" make-station.sh --help "$work/imagegen"
try "help after the operands" 0 "scripts/make-station.sh <destination" make-station.sh "$work/dest" "$work/imagegen" -h
try "an option among the operands" 2 "unknown option --force" make-station.sh "$work/dest" --force "$work/imagegen"
try "help among the options" 0 "scripts/wine-prefix.sh --prefix DIR" wine-prefix.sh --prefix "$work/prefix" --help
try "an unknown option after good ones" 2 "unknown option --bogus" bench.sh --runs 1 --bogus
[ -e "$work/started" ] && { echo "a script started the image generator"; failed=1; }

[ $failed -eq 0 ] && echo "scripts: -h and --help answer, unknown options refused, nothing made"
exit $failed
