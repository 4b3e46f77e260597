#!/usr/bin/env bash
# Checks every #include "..." of the modules against the table of who may
# include whom in docs/architecture.md (section "Layers"). The table is the
# one statement of the rules; this script only reads it:
#   | module | may include | why |
# A row names its modules in the first column and, in the second, the
# folders ("core/") and single headers ("sim/Bench.h") its sources may
# include besides their own module's files; a second column that says
# "anything" exempts the row. An include of anything else fails, named by
# file and line; so does a folder with C++ sources that the table does not
# name, and an entry of the table that names nothing that exists.
#
#   scripts/layers.sh [ROOT]     ROOT: the tree to check (default: this repository)
set -euo pipefail
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
case ${1:-} in
-h | --help) help ;;
-*) echo "layers.sh: unknown option $1" >&2; echo "usage: scripts/layers.sh [ROOT | -h | --help]" >&2; exit 2 ;;
esac
root=${1:-"$(dirname "$0")/.."}
cd "$root"
doc=docs/architecture.md
if [ ! -f "$doc" ]; then
  echo "layers.sh: $doc is missing" >&2
  exit 2
fi

# The table's rows as "module<TAB>entry entry ..." ("*" for anything).
rules=$(awk -F'|' '
  /^## / { inLayers = ($0 == "## Layers") }
  inLayers && /^\| *module *\| *may include *\|/ { inTable = 1; next }
  inTable && /^\| *-/ { next }
  inTable && !/^\|/ { inTable = 0 }
  inTable {
    allowed = ""
    if ($3 ~ /anything/) allowed = "*"
    else {
      cell = $3
      while (match(cell, /`[^`]+`/)) {
        allowed = allowed " " substr(cell, RSTART + 1, RLENGTH - 2)
        cell = substr(cell, RSTART + RLENGTH)
      }
    }
    cell = $2
    while (match(cell, /`[^`]+`/)) {
      print substr(cell, RSTART + 1, RLENGTH - 2) "\t" allowed
      cell = substr(cell, RSTART + RLENGTH)
    }
  }' "$doc")
if [ -z "$rules" ]; then
  echo "layers.sh: no table \"| module | may include |\" under \"## Layers\" in $doc" >&2
  exit 2
fi

declare -A may
failures=0
while IFS=$'\t' read -r module allowed; do
  case "$module" in
  */) ;;
  *)
    echo "layers.sh: $doc: the table names \"$module\", which is not a folder (\"name/\")" >&2
    failures=$((failures + 1))
    continue
    ;;
  esac
  may[$module]=$allowed
  for entry in $allowed; do
    [ "$entry" = "*" ] && continue
    if [ ! -e "$entry" ]; then
      echo "layers.sh: $doc: $module may include \"$entry\", which does not exist" >&2
      failures=$((failures + 1))
    fi
  done
done <<<"$rules"

# The C++ sources below the given folders, hidden folders and the build
# output left out.
sources() {
  find "$@" \( -name '.?*' -o -path ./build \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.hpp' \) -print |
    LC_ALL=C sort
}

# Every top-level folder with sources must have its row.
while IFS= read -r folder; do
  if [ -z "${may[$folder/]+set}" ]; then
    echo "layers.sh: $folder/ holds C++ sources but has no row in the table of $doc" >&2
    failures=$((failures + 1))
  fi
done < <(sources . | sed -n 's|^\./\([^/]*\)/.*|\1|p' | LC_ALL=C sort -u)

files=0
includes=0
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
for module in "${!may[@]}"; do
  allowed=${may[$module]}
  [ "$allowed" = "*" ] && continue
  [ -d "$module" ] || continue
  while IFS= read -r file; do
    files=$((files + 1))
    while IFS=: read -r line text; do
      [[ $text =~ $pattern ]] || continue
      target=${BASH_REMATCH[1]}
      includes=$((includes + 1))
      # A name without a folder, or one that starts with "./" or "../", is
      # found from the including file's folder, as the compiler finds it; a
      # path through ".." is taken as the folder it lands in.
      case "$target" in
      ./* | ../*) target="${file%/*}/$target" ;;
      */*) ;;
      *) target="${file%/*}/$target" ;;
      esac
      case "$target" in *..* | */./*) target=$(realpath -m --relative-to=. -- "$target") ;; esac
      ok=0
      case "$target" in "$module"*) ok=1 ;; esac
      for entry in $allowed; do
        case "$entry" in
        */) case "$target" in "$entry"*) ok=1 ;; esac ;;
        *) [ "$target" = "$entry" ] && ok=1 ;;
        esac
      done
      if [ "$ok" -eq 0 ]; then
        echo "layers.sh: $file:$line: includes \"$target\", which $module may not include (the table of $doc)" >&2
        failures=$((failures + 1))
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(sources "${module%/}")
done

if [ "$failures" -gt 0 ]; then
  echo "layers.sh: $failures finding(s) against the rules of $doc" >&2
  exit 1
fi
echo "layers.sh: $includes includes of $files module sources follow the table of $doc"
