# Sourced by the shell tests that record runs of the bundled station through
# the recording library: the work folder (also TMPDIR, so that scratch copies
# go there), the station, and the programs beside the recorder in
# $work/program, from the dev build or, with a Windows build, for Wine.
# Expects: root (the source tree), build (the dev build folder), win (the
# Windows build folder or empty), NAME as its first argument.
# Sets: work, station, updater, checker, replayer, suite_prefix (under Wine)
# and program_env (HUBFW_PROGRAM for replay.sh when the replaying build is
# not the one it would take itself); defines in_suite_prefix, recorded_run
# and one_suite_server.
# shellcheck shell=bash disable=SC2034,SC2154
work=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The suite's own TMPDIR (or none) for Wine in the suite's prefix: Wine keeps
# a prefix's server in a folder under $TMPDIR, so a run with the scratch
# TMPDIR below would start a second server for the suite's prefix, with a
# registry and named objects of its own. Its registry is the prefix's files
# as last saved (a filter list another test had changed for itself, so that
# the run ended -3), it writes its copy over them when it ends (so that a
# test then found its own change undone), and the updater's machine lock in
# it is not the other runs' lock.
suite_tmpdir=(-u TMPDIR)
[ -n "${TMPDIR+set}" ] && suite_tmpdir=("TMPDIR=$TMPDIR")
export TMPDIR=$work

"$root/scripts/make-station.sh" "$work/station" "$build/hubfw_imagegen" || exit 1
station=$work/station
mkdir "$work/program"
if [ -n "$win" ]; then
  export WINEDEBUG=-all
  suite_prefix=${WINEPREFIX:-$win/../wineprefix}
  cp "$win/HubFWUpdate.exe" "$win/HubFWCheck.exe" "$win/recorder/QZRHubAPI.dll" "$work/program/"
  cp "$win/QZRHubAPI.dll" "$work/program/QZRHubAPI.orig.dll"
  updater=$work/program/HubFWUpdate.exe
  checker=$work/program/HubFWCheck.exe
  replayer=$win/HubFWUpdate.exe
  default_build=$root/build/windows
else
  cp "$build/HubFWUpdate" "$build/HubFWCheck" "$build/recorder/libQZRHubAPI.so" "$work/program/"
  cp "$build/libQZRHubAPI.so" "$work/program/libQZRHubAPI.orig.so"
  updater=$work/program/HubFWUpdate
  checker=$work/program/HubFWCheck
  replayer=$build/HubFWUpdate
  default_build=$root/build/dev
fi
# replay.sh takes the build of the recording's kind itself; a build elsewhere
# is named.
program_env=()
[ "$(dirname "$replayer")" -ef "$default_build" ] || program_env=(HUBFW_PROGRAM="$replayer")

# in_suite_prefix PROGRAM [ARG...]: the Windows program under Wine in the
# suite's prefix, as the other wine tests run theirs. The prefix is shared
# with them, and the updater's machine lock covers the whole prefix: the
# prefix's exclusive lock for the run, as the other tests' runs take it (-o
# keeps it from Wine's server, which outlives the run), with the suite's
# TMPDIR, so that the run joins the prefix's one server.
in_suite_prefix() {
  env "${suite_tmpdir[@]}" HUBSIM_DIR="" WINEPREFIX="$suite_prefix" \
    flock -x -o "$suite_prefix.lock" wine "$@"
}

# one_suite_server: fails, saying so, when a Wine server of the suite's
# prefix was started under the scratch TMPDIR.
one_suite_server() {
  [ -n "$win" ] || return 0
  local server
  server=$(printf 'server-%x-%x' "$(stat -c %d "$suite_prefix/")" "$(stat -c %i "$suite_prefix/")")
  if compgen -G "$work/wine-*/$server" >/dev/null; then
    echo "a second Wine server of the suite's prefix ran under $work: $(echo "$work"/wine-*/"$server")"
    return 1
  fi
}

# One run through the recorder in a station folder, its output in a file:
# recorded_run STATION OUTPUT PROGRAM [ARG...]; its exit status in $status.
recorded_run() {
  local folder=$1 output=$2 program=$3
  shift 3
  status=0
  if [ -n "$win" ]; then
    (cd "$folder" && in_suite_prefix "$program" "$@" </dev/null >"$output" 2>&1) || status=$?
  else
    (cd "$folder" && HUBSIM_DIR="$folder/hubsim" "$program" "$@" </dev/null >"$output" 2>&1) ||
      status=$?
  fi
}
