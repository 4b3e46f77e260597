#!/usr/bin/env bash
# Installs from Debian what the build, the tests, the demo and the benchmark
# need and the machine lacks. Silent when everything is there.
#
#   scripts/deps.sh          install what is missing (as root); a user who is
#                            not root is told which packages are missing
#   scripts/deps.sh --check  only tell what is missing (exit 1 when anything is)
set -euo pipefail

packages=(cmake make g++ file googletest libgtest-dev nlohmann-json3-dev g++-mingw-w64-i686
          libssl-dev                         # HubFWCheck's SHA-256 on POSIX (libcrypto)
          wine wine64 wine32:i386
          clang-format clang-tidy shellcheck # test.sh's layout, lint and shell checks
          clang                              # the fuzz harnesses (libFuzzer)
          strace time                        # scripts/bench.sh
          jq                                 # scripts/replay.sh
          python3-jsonschema)                # the e2e tests' schema checks (/usr/bin/python3)

check_only=0
help() {
  sed -n '2,/^set -/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
}
case ${1:-} in
--check) check_only=1 ;;
-h | --help) help ;;
"") ;;
*) echo "deps: unknown argument $1" >&2; echo "usage: scripts/deps.sh [--check | -h | --help]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: dpkg-query not found: the packages come from Debian (${packages[*]})" >&2
  exit 1
fi

# One query for the whole list. A package of the native architecture may be
# listed with its architecture (libgtest-dev:amd64); one of a foreign
# architecture is asked for with it (wine32:i386).
native=$(dpkg --print-architecture 2>/dev/null || echo "")
installed=$(dpkg-query -W -f='${binary:Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF -e "$p" -e "$p:$native" <<<"$installed"; then missing+=("$p"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ $check_only -eq 1 ]; then
  echo "deps: missing packages: ${missing[*]}" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing packages: ${missing[*]}" >&2
  echo "deps: they are installed from Debian by root: sudo scripts/deps.sh" >&2
  exit 1
fi

echo "deps: installing ${missing[*]}"
# wine32 is an i386 package.
# (A here-string, not a pipe: grep -q may end a pipe early, which pipefail
# would take for a failure.)
if [[ " ${missing[*]} " == *":i386 "* ]] &&
  ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
