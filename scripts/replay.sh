#!/usr/bin/env bash
# Replays a recording made by the recording library on the simulator and
# compares the replay with what was recorded:
#   scripts/replay.sh [--posix] [--prefix DIR] RECORDING [STATION] [RUN...]
#
# RECORDING is the recording folder (hubrec: journal.jsonl, bench.json and
# run-N/), or a support bundle (a folder holding hubrec/, Setting.ini and
# Binfile/), which is then its own station. STATION is a station folder
# (Setting.ini, Binfile/); it may be left out for a bundle with its images.
# The station is copied to a scratch folder, the recording's bench becomes
# its hubsim/bench.json, and the program runs there:
# - A recording with run records: the recorded runs of the updater, in order,
#   each with its own arguments and its own answers (HUBSIM_RUN=N); the runs
#   of HubFWCheck are listed, not replayed. RUN words, when given, are the
#   numbers of the runs to replay. Per run, the journal is compared with the
#   recording's, and the result files and the status with those the
#   recording kept in run-N/; the first difference is named (the run, the
#   call's number, the call, what the recording had and what the replay did).
#   A run without a closing record ended abnormally: it is compared as far as
#   it was recorded.
# - A recording without run records: each RUN is one run's arguments as one
#   word ("/u", "" for the run without arguments; default: one run without
#   arguments), and the whole journal is compared.
# The program: a recording of the Windows program replays with the Windows
# build under Wine, in a prefix of its own (32- or 64-bit as the recorded
# Windows was, the filter registered, the recorded Windows version; made by
# scripts/wine-prefix.sh on first use), a recording of the POSIX program with
# the POSIX build. --posix replays either with the POSIX build; HUBFW_PROGRAM
# names the program itself (a name ending in .exe runs under Wine, with the
# simulator DLL beside it). --prefix DIR names the Wine prefix (default
# build/wine-replay-win32 or build/wine-replay-win64).
# Exit status: 0 when everything compared is the same, 1 at a difference, 2
# when it cannot replay (a recording with a gap-*.jsonl of calls its journal
# lacks is incomplete: 2 too). The scratch folder of the replay is removed when
# every run was the same, kept (and named) at a difference. Text from the
# recording and the runs is printed with its control characters escaped
# (\x1b), so that no recorded byte drives the terminal.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/replay.sh [--posix] [--prefix DIR] RECORDING [STATION] [RUN...]" >&2
  exit 2
}
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
# Text as it may reach a terminal: CR before a line end dropped, every other
# control character but the tab written as \xHH.
printable() {
  perl -pe 's/\r\n\z/\n/; s/([\x00-\x08\x0b-\x1f\x7f])/sprintf("\\x%02x", ord $1)/ge'
}
cannot() {
  echo "replay: $*" | printable >&2
  exit 2
}

posix=0
prefix=""
while [ $# -gt 0 ]; do
  case $1 in
  --posix) posix=1; shift ;;
  --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift 2 ;;
  --) shift; break ;;
  -h | --help) help ;;
  -?*) echo "replay: unknown option $1" >&2; usage ;;
  *) break ;;
  esac
done
[ $# -ge 1 ] || usage
recording=$1
shift
bundle=""
if [ -d "$recording/hubrec" ]; then
  bundle=$recording
  recording=$recording/hubrec
elif [ -f "$recording/manifest.json" ] || [ -f "$recording/station.json" ]; then
  cannot "$recording is a support bundle without a recording (no hubrec/ in it: no recorder" \
    "was in place when it was taken): it cannot be replayed"
fi
# A word that names a folder, not the runs: a STATION that is not there.
names_folder() {
  local w words
  [[ $1 =~ ^[0-9]+$ ]] && return 1
  read -ra words <<<"$1"
  for w in "${words[@]}"; do [[ $w =~ ^[-/][^/\\]*$ ]] || return 0; done
  return 1
}
station=""
if [ $# -gt 0 ] && [ -d "$1" ]; then
  station=$1
  shift
elif [ $# -gt 0 ] && names_folder "$1"; then
  cannot "no station folder $1 (STATION is a folder with the engineer's Setting.ini and Binfile)"
fi
[ -d "$recording" ] || cannot "no recording folder $recording"
journal=$recording/journal.jsonl
[ -f "$recording/bench.json" ] || cannot "no bench.json in $recording"
[ -f "$journal" ] || cannot "no journal.jsonl in $recording"
# Calls the recorder could not write into the journal (its lock held too
# long by another process) make the recording incomplete: never "the same".
gaps=$(find "$recording" -maxdepth 1 -name 'gap-*.jsonl' -printf '%f ' 2>/dev/null)
[ -z "$gaps" ] || cannot "the recording is incomplete: calls the journal lacks are in ${gaps% }"
command -v jq >/dev/null 2>&1 || cannot "jq is needed to read the journal (scripts/deps.sh installs it)"
if [ -z "$station" ]; then
  if [ -z "$bundle" ]; then
    cannot "no STATION given, and $recording is a recording folder, not a support bundle" \
      "with its images: give the station folder with the engineer's Setting.ini and Binfile"
  fi
  give="give the STATION folder with the engineer's Setting.ini and Binfile"
  [ -f "$bundle/Setting.ini" ] ||
    cannot "the bundle $bundle holds no Setting.ini (the station had none when it was taken): $give"
  if [ -z "$(ls -A "$bundle/Binfile" 2>/dev/null)" ]; then
    why="its manifest does not say why"
    if [ "$(jq -r '.noImages' "$bundle/manifest.json" 2>/dev/null)" = true ]; then
      why="taken with --no-images"
    elif [ "$(jq -r '.images | length' "$bundle/manifest.json" 2>/dev/null)" = 0 ]; then
      why="the station's Binfile held no image (*.BIN) when it was taken"
    fi
    cannot "the bundle $bundle holds no images ($why): $give"
  fi
  station=$bundle
fi

# The images the replay's station holds against a bundle's manifest, before
# anything runs: each image the manifest gives a SHA-256 must be in the
# station's Binfile with that SHA-256, or the replay would replay other
# images under the same names (a bundle whose own images were changed is
# refused the same way). Stops (exit 2) at the first difference, naming the
# image.
check_images() {
  local manifest=$1/manifest.json listed path sha256 actual
  [ -f "$manifest" ] || return 0
  command -v sha256sum >/dev/null 2>&1 || cannot "sha256sum is needed to check the station's images"
  listed=$(jq -r '.images[]? | select(.sha256 != null) | "\(.path)\t\(.sha256)"' "$manifest") ||
    cannot "$manifest cannot be read"
  while IFS=$'\t' read -r path sha256; do
    [ -n "$path" ] || continue
    [ -f "$station/$path" ] ||
      cannot "$station holds no $path, which the bundle's manifest lists with SHA-256 $sha256"
    actual=$(sha256sum -b "$station/$path" | cut -c1-64)
    [ "$actual" = "$sha256" ] ||
      cannot "$path in $station is not the bundle's image: its SHA-256 is $actual, the" \
        "manifest's $sha256"
  done <<<"$listed"
}
[ -z "$bundle" ] || check_images "$bundle"

# --- the recording's runs ---

# The journal's lines without what only a recording holds ("ms", the call's
# duration, and "out", the bytes it wrote), read once. Lines that do not
# parse (one torn by a process that ended mid-write) are passed over.
cache=$(mktemp "${TMPDIR:-/tmp}/hubfw-replay-journal-XXXXXX")
keep=0
scratch=""
trap 'rm -f "$cache"; [ -z "$scratch" ] || [ $keep -eq 1 ] || rm -rf "$scratch"' EXIT
jq -R -c 'fromjson? | select(type == "object") | del(.ms, .out)' "$journal" >"$cache" ||
  cannot "$journal cannot be read"
records() { cat "$cache"; }
# Every run number a whole number from 1: a line of another is no run.
bad=$(records | jq -r 'select(has("run")) | .run |
  select(type != "number" or . < 1 or . != floor) | tojson' | head -n 1)
[ -z "$bad" ] || cannot "$journal has a line of run $bad, which is no run number (a whole" \
  "number from 1): the recording cannot be replayed"
mapfile -t started < <(records | jq -r 'select(.event == "start") | .run')
mapfile -t ended < <(records | jq -r 'select(.event == "end") | .run')
named=${#started[@]}
# The run record's value of a member: start KEY RUN.
start() { records | jq -r --arg key "$1" --argjson k "$2" \
  'select(.event == "start" and .run == $k) | .[$key] // ""' | head -n 1; }
is_checker() {
  local name=${1##*[/\\]}
  name=${name%.*}
  [ "${name,,}" = hubfwcheck ]
}
has_end() {
  local e
  for e in "${ended[@]}"; do [ "$e" = "$1" ] && return 0; done
  return 1
}

selected=()
windows_recording=0
if [ "$named" -gt 0 ]; then
  for word in "$@"; do
    [[ $word =~ ^[1-9][0-9]*$ ]] ||
      cannot "this recording names its runs: give run numbers to replay ($word is none), or none"
    [ -n "$(start program "$word")" ] || cannot "the recording holds no run $word"
    selected+=("$word")
  done
  [ ${#selected[@]} -gt 0 ] || selected=("${started[@]}")
  for k in "${selected[@]}"; do
    program_file=$(start program "$k")
    is_checker "$program_file" && continue
    [[ ${program_file,,} == *.exe ]] && windows_recording=1
    break
  done
  unnamed=$(records | jq -r 'select(has("call") and (has("run") | not))' | grep -c '^{' || true)
  if [ "$unnamed" -gt 0 ]; then
    echo "replay: $unnamed call lines of the journal belong to no run (recorded before run" \
      "records were kept); they are not replayed"
  fi
else
  [ $# -gt 0 ] || set -- ""
fi

# --- the program ---

if [ -n "${HUBFW_PROGRAM:-}" ]; then
  program=$HUBFW_PROGRAM
elif [ $windows_recording -eq 1 ] && [ $posix -eq 0 ]; then
  program=$root/build/windows/HubFWUpdate.exe
else
  program=$root/build/dev/HubFWUpdate
fi
[ -f "$program" ] || cannot "no program $program (build it first, or name it in HUBFW_PROGRAM)"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
under_wine=0
[[ $program == *.exe ]] && under_wine=1

# The recorded Windows, as the bench keeps it: WOW64 (a 32-bit program on
# 64-bit Windows) and the version the program saw.
bench_windows() {
  jq -r '.windows // {} |
    def flag: if type == "boolean" then . elif type == "number" then . != 0
              elif type == "string" then (test("^0[xX]0*$") | not) else true end;
    def num: if type == "string" then ltrimstr("0x") | ltrimstr("0X") | explode |
               reduce .[] as $c (0; . * 16 + ($c | if . >= 97 then . - 87 elif . >= 65 then . - 55
                                                   else . - 48 end))
             elif type == "number" then . else null end;
    "\(if has("wow64") and .wow64 != null then (.wow64 | flag) else true end) " +
    "\(.major // 6 | num) \(.minor // 2 | num)"' "$recording/bench.json"
}

if [ $under_wine -eq 1 ]; then
  command -v wine >/dev/null 2>&1 || cannot "wine is needed to replay with $program (or --posix)"
  read -r wow64 major minor <<<"$(bench_windows)" ||
    cannot "the recording's bench.json cannot be read"
  arch=win32
  [ "$wow64" = true ] && arch=win64
  # What the program saw, as a Wine version: without supportedOS entries in
  # its manifest the program sees Windows 8 and later as 6.2.
  case $major.$minor in
  5.1) winver=winxp ;;
  5.2) winver=win2003 ;;
  6.0) winver=vista ;;
  6.1) winver=win7 ;;
  6.3) winver=win81 ;;
  *) winver=win10 ;;
  esac
  [ -n "$prefix" ] || prefix=$root/build/wine-replay-$arch
  mkdir -p "$(dirname "$prefix")"
  prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
  # One replay at a time in the prefix: its Windows version is set per replay.
  exec 9>"$prefix.replay-lock"
  flock 9 || cannot "cannot lock $prefix.replay-lock"
  [ -f "$prefix/system.reg" ] ||
    echo "replay: making the Wine prefix $prefix ($arch) for the replays: once, about 20 s ..."
  "$root/scripts/wine-prefix.sh" --prefix "$prefix" --arch "$arch" ||
    cannot "the Wine prefix $prefix ($arch) cannot be made (scripts/wine-prefix.sh)"
  # Without the filter the program installs it in every run and ends with
  # 253 ("Filter Driver Fail"): no replay of a station that had it.
  filters=$(WINEPREFIX=$prefix WINEDEBUG=-all wine reg query \
    'HKLM\SYSTEM\CurrentControlSet\Control\Class\{36FC9E60-C465-11CF-8056-444553540000}' \
    /v UpperFilters 2>/dev/null | tr -d '\r')
  [[ $filters == *hx457filter* ]] ||
    cannot "the Wine prefix $prefix has no filter driver registered (scripts/wine-prefix.sh" \
      "--prefix $prefix --arch $arch registers it)"
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ \
    /d "$winver" /f >/dev/null 2>&1 || cannot "cannot set the Windows version of $prefix"
  echo "replay: $program under Wine ($arch prefix $prefix, $winver)"
else
  echo "replay: $program"
fi

# --- the scratch station ---

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hubfw-replay-XXXXXX")
cp -r "$station/." "$scratch/"
# The station's own recording and journal are no part of the replay.
rm -rf "$scratch/hubrec" "$scratch/hubsim/journal.jsonl"
mkdir -p "$scratch/hubsim" "$scratch/replay"
cp "$recording/bench.json" "$scratch/hubsim/bench.json"
# Each run's own answers, where the recording keeps them beside the bench.
[ ! -d "$recording/runs" ] || cp -r "$recording/runs" "$scratch/hubsim/runs"
if [ $under_wine -eq 0 ]; then
  # The filter registered in the simulated registry, as in the Wine prefix.
  key="$scratch/hubsim/registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Control/Class"
  key+="/{36FC9E60-C465-11CF-8056-444553540000}"
  if [ ! -f "$key/UpperFilters" ]; then
    mkdir -p "$key"
    { for c in h x 4 5 7 f i l t e r; do printf '%s\0' "$c"; done; printf '\0\0\0\0'; } \
      >"$key/UpperFilters"
    printf 'REG_MULTI_SZ' >"$key/UpperFilters.type"
  fi
fi

outputs=(debug_UI.log debug.log FWVersionResult.txt UpdateFWResult.txt Version_BinFile.txt
         Version_HubSPI.txt Result.txt)

# Runs the program once in the scratch station: replay_run RUN ARG...; RUN 0
# takes the bench's top-level answers. Sets status.
replay_run() {
  local run=$1
  shift
  local console=$scratch/replay/console reason
  status=0
  rm -f "$scratch/hubsim/journal.jsonl"
  if [ $under_wine -eq 1 ]; then
    (cd "$scratch" && env -u HUBSIM_DIR HUBSIM_RUN="${run#0}" WINEPREFIX="$prefix" \
       WINEDEBUG="${WINEDEBUG:--all}" wine "$program" "$@" </dev/null) >"$console" 2>&1 ||
      status=$?
  else
    (cd "$scratch" && HUBSIM_DIR="$scratch/hubsim" HUBSIM_RUN="${run#0}" "$program" "$@" \
       </dev/null) >"$console" 2>&1 || status=$?
  fi
  printable <"$console"
  # The console's last line ended, for the lines that follow.
  [ -z "$(tail -c 1 "$console")" ] || echo
  [ -f "$scratch/hubsim/journal.jsonl" ] || : >"$scratch/hubsim/journal.jsonl"
  # A bench the simulator cannot read answers every call with nothing: no
  # replay of the station. Its line: "... bench file PATH (REASON); reading ...".
  reason=$(tr -d '\r' <"$console" | sed -nE 's/^hub simulator: malformed bench file //p' |
    head -n 1 | sed -E 's/\); reading interface version 0 and no hubs$//; s/^[^(]* \(//')
  [ -z "$reason" ] || cannot "the simulator cannot read the recording's bench" \
    "$recording/bench.json ($reason): it cannot be replayed"
}

show_outputs() {
  local f
  for f in "${outputs[@]}"; do
    [ "$f" = debug_UI.log ] || [ "$f" = debug.log ] && continue
    if [ -f "$scratch/$f" ]; then
      echo "--- $f ---"
      printable <"$scratch/$f"
    fi
  done
  echo "--- exit status: $status ---"
}

# A journal line to fit a screen: the target table as its first byte.
short() { sed -E 's/"targets":"([0-9a-f]{2})[0-9a-f]*"/"targets":"\1…"/'; }

# --- a recording without run records: as one unnamed run ---

if [ "$named" -eq 0 ]; then
  step=0
  : >"$scratch/replay/journal.jsonl"
  for run in "$@"; do
    step=$((step + 1))
    # shellcheck disable=SC2206 # one run's arguments, split as a shell would
    args=($run)
    echo "=== run $step: HubFWUpdate ${args[*]:-} ===" | printable
    replay_run 0 "${args[@]}"
    cat "$scratch/hubsim/journal.jsonl" >>"$scratch/replay/journal.jsonl"
    show_outputs
  done
  # The recording's lines as the simulator writes its lines.
  records | jq -c 'del(.run)' >"$scratch/replay/recording.jsonl"
  replayed=$scratch/replay/journal.jsonl
  echo
  echo "=== the replay's journal (left) beside the recording's (right) ==="
  diff --side-by-side --width=200 <(short <"$replayed") <(short <"$scratch/replay/recording.jsonl") |
    printable
  if cmp -s <(jq -c . "$replayed") "$scratch/replay/recording.jsonl"; then
    echo "journals: the same $(wc -l <"$replayed") calls"
    exit 0
  fi
  keep=1
  echo "the replay's station, debug_UI.log and outputs (kept): $scratch"
  echo "journals: they differ (full lines: diff $replayed $scratch/replay/recording.jsonl)"
  exit 1
fi

# --- the recorded runs, one by one ---

# The members in which two journal lines differ.
members_differing() {
  jq -rn --argjson a "$1" --argjson b "$2" \
    '[($a | keys_unsorted[]), ($b | keys_unsorted[])] | unique |
     map(select($a[.] != $b[.])) | join(", ")'
}

# Compares run k's journal; sets difference (empty when the same) and calls.
compare_journal() {
  local k=$1 abnormal=$2 i n m rec rep call
  records | jq -c --argjson k "$k" 'select(.run == $k and has("call")) | del(.run)' \
    >"$scratch/replay/recorded-$k.jsonl"
  jq -c . "$scratch/replay/run-$k.jsonl" >"$scratch/replay/replayed-$k.jsonl" 2>/dev/null
  mapfile -t recorded <"$scratch/replay/recorded-$k.jsonl"
  mapfile -t replayed <"$scratch/replay/replayed-$k.jsonl"
  n=${#recorded[@]}
  m=${#replayed[@]}
  calls=$n
  difference=""
  for ((i = 0; i < n || i < m; i++)); do
    rec=${recorded[i]:-}
    rep=${replayed[i]:-}
    [ "$rec" = "$rep" ] && continue
    if [ $i -ge "$n" ]; then
      # A run that ended abnormally is compared as far as it was recorded.
      [ "$abnormal" -eq 1 ] && return
      call=$(jq -r .call <<<"$rep")
      difference="call $((i + 1)), $call: the recording has no call $((i + 1)) (it had $n),"
      difference+=" the replay made $(short <<<"$rep")"
    elif [ $i -ge "$m" ]; then
      call=$(jq -r .call <<<"$rec")
      difference="call $((i + 1)) of $n, $call: the recording had $(short <<<"$rec"), the replay"
      difference+=" made no such call (it made $m)"
    else
      call=$(jq -r .call <<<"$rec")
      difference="call $((i + 1)) of $n, $call ($(members_differing "$rec" "$rep")): the recording"
      difference+=" had $(short <<<"$rec"), the replay $(short <<<"$rep")"
    fi
    return
  done
}

# The value of the first "return code=" line of the files in a folder.
status_in() {
  local f
  for f in "${outputs[@]}"; do
    [ -f "$1/$f" ] || continue
    if grep -a -q '^return code=' "$1/$f"; then
      grep -a -m 1 '^return code=' "$1/$f" | tr -d '\r' | sed 's/^return code=//'
      return
    fi
  done
}

# The exit status a run status gives: its low byte, but a failure never
# exits 0: a nonzero status whose low byte is 0 exits 255 on POSIX (the
# program's own rule) and 1 under Wine (Wine's).
exit_for() {
  local low=$(($1 & 255))
  if [ "$1" -ne 0 ] && [ $low -eq 0 ]; then
    low=255
    [ $under_wine -eq 0 ] || low=1
  fi
  echo $low
}

# Compares run k's files and status with those the recording kept; sets
# difference and compared.
compare_files() {
  local kept=$recording/run-$1 f line recordedLine replayedLine code
  compared=""
  [ -d "$kept" ] || return
  for f in "${outputs[@]}"; do
    if [ -f "$kept/$f" ] && [ ! -f "$scratch/$f" ]; then
      difference="$f: the recording has it, the replay wrote none"
      return
    fi
    if [ ! -f "$kept/$f" ] && [ -f "$scratch/$f" ]; then
      difference="$f: the replay wrote it, the recording has none"
      return
    fi
    [ -f "$kept/$f" ] || continue
    if ! cmp -s "$kept/$f" "$scratch/$f"; then
      line=$(cmp "$kept/$f" "$scratch/$f" 2>/dev/null | sed -nE 's/.* line ([0-9]+).*/\1/p')
      line=${line:-1}
      recordedLine=$(sed -n "${line}p" "$kept/$f" | tr -d '\r')
      replayedLine=$(sed -n "${line}p" "$scratch/$f" | tr -d '\r')
      difference="$f, line $line: the recording had \"$recordedLine\", the replay"
      difference+=" \"$replayedLine\""
      return
    fi
    compared+=", $f"
  done
  code=$(status_in "$kept")
  [[ $code =~ ^-?[0-9]+$ ]] || return
  if [ "$(exit_for "$code")" -ne "$status" ]; then
    difference="the status: the recording's run returned $code, the replay exited $status"
    return
  fi
  compared+=", status $code"
}

same=()
differ=()
listed=()
abnormal=()
for k in "${selected[@]}"; do
  program_file=$(start program "$k")
  mapfile -d '' -t args < <(records | jq -j --argjson k "$k" \
    'select(.event == "start" and .run == $k) | .arguments[]? | (. + "\u0000")')
  name=${program_file##*[/\\]}
  if is_checker "$program_file"; then
    echo "=== run $k: $name${args[*]:+ ${args[*]}}: a run of HubFWCheck, listed, not replayed ===" |
      printable
    listed+=("$k")
    continue
  fi
  ends=1
  has_end "$k" || ends=0
  echo "=== run $k: $name${args[*]:+ ${args[*]}} (recorded $(start time "$k")) ===" | printable
  replay_run "$k" "${args[@]}"
  mv "$scratch/hubsim/journal.jsonl" "$scratch/replay/run-$k.jsonl"
  show_outputs
  abnormally=$((1 - ends))
  compare_journal "$k" "$abnormally"
  compared=""
  if [ -z "$difference" ] && [ $ends -eq 1 ]; then compare_files "$k"; fi
  what="$calls call$([ "$calls" -ne 1 ] && echo s)$compared"
  if [ $ends -eq 0 ]; then
    abnormal+=("$k")
    what="$what; it ended abnormally (no closing record): replayed as far as it was recorded"
  fi
  if [ -n "$difference" ]; then
    echo "run $k: differs at $difference" | printable
    differ+=("$k")
  else
    echo "run $k: the same ($what)" | printable
    same+=("$k")
  fi
done

joined() {
  local IFS=,
  local list="$*"
  echo "${list//,/, }"
}
echo
notes=""
[ ${#listed[@]} -eq 0 ] || notes+="; not replayed (HubFWCheck): $(joined "${listed[@]}")"
[ ${#abnormal[@]} -eq 0 ] || notes+="; ended abnormally: $(joined "${abnormal[@]}")"
if [ ${#same[@]} -eq 0 ] && [ ${#differ[@]} -eq 0 ]; then
  echo "replay: nothing replayed: the runs chosen are all HubFWCheck's$notes" >&2
  exit 2
fi
if [ ${#differ[@]} -gt 0 ]; then
  others=""
  [ ${#same[@]} -eq 0 ] || others="; the same: $(joined "${same[@]}")"
  keep=1
  echo "the replay's station, debug_UI.log and outputs (kept): $scratch"
  echo "replay: they differ: run$([ ${#differ[@]} -gt 1 ] && echo s) $(joined "${differ[@]}")$others$notes"
  exit 1
fi
echo "replay: the same: ${#same[@]} run$([ ${#same[@]} -gt 1 ] && echo s) ($(joined "${same[@]}"))$notes"
exit 0
