#!/usr/bin/env bash
# scripts/deps.sh against fake Debian tools on PATH (dpkg-query, dpkg,
# apt-get, id): silent when everything is installed; names the missing
# packages and installs nothing for a user who is not root or with --check;
# installs exactly the missing ones as root.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
log="$fake/calls"
failures=0
fail() { echo "deps test: $*"; failures=$((failures + 1)); }

# dpkg-query -W -f=FORMAT PKG...: one line per installed package named in
# FAKE_INSTALLED, native ones with their architecture as dpkg shows some.
cat >"$fake/dpkg-query" <<'SH'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$FAKE_LOG"
shift 2
for p in "$@"; do
  if grep -qxF "$p" <<<"$FAKE_INSTALLED"; then
    case $p in *:*) echo "$p install ok installed" ;; *) echo "$p:amd64 install ok installed" ;; esac
  else
    echo "dpkg-query: no packages found matching $p" >&2
  fi
done
SH
cat >"$fake/dpkg" <<'SH'
#!/usr/bin/env bash
echo "dpkg $*" >>"$FAKE_LOG"
case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) [ -z "${FAKE_FOREIGN:-}" ] || echo "$FAKE_FOREIGN" ;;
esac
SH
cat >"$fake/apt-get" <<'SH'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
SH
cat >"$fake/id" <<'SH'
#!/usr/bin/env bash
[ "$1" = -u ] && echo "$FAKE_UID"
SH
chmod +x "$fake"/*

# Runs deps.sh with the fakes first on PATH; sets out, err, status.
run_deps() { # uid installed-list [args]
  local uid=$1 list=$2; shift 2
  : >"$log"
  out=$(FAKE_LOG="$log" FAKE_UID=$uid FAKE_INSTALLED=$list FAKE_FOREIGN=${foreign:-} PATH="$fake:$PATH" \
    bash "$root/scripts/deps.sh" "$@" 2>"$fake/err")
  status=$?
  err=$(cat "$fake/err")
}

# The package list, as deps.sh names it when nothing is installed.
run_deps 1000 "" --check
[ $status -ne 0 ] || fail "--check with nothing installed exited 0"
read -r -a all <<<"${err#deps: missing packages: }"
[ ${#all[@]} -ge 3 ] || fail "--check did not name the packages: $err"
everything=$(printf '%s\n' "${all[@]}")
# Everything but one native and one i386 package.
some=$(grep -vxF -e strace -e wine32:i386 <<<"$everything")
# Here-strings, not pipes: grep -q may end a pipe early (pipefail).
grep -qxF strace <<<"$everything" || fail "strace is not in the list"
grep -qxF wine32:i386 <<<"$everything" || fail "wine32:i386 is not in the list"
wanted_order=$(grep -xF -e strace -e wine32:i386 <<<"$everything" | tr '\n' ' ')
wanted_order=${wanted_order% }

# Everything installed, not root: silent, exit 0, one query, no install.
run_deps 1000 "$everything"
[ $status -eq 0 ] || fail "all installed: exit $status"
[ -z "$out$err" ] || fail "all installed: printed '$out$err'"
[ "$(grep -c '^dpkg-query' "$log")" -eq 1 ] || fail "all installed: not one dpkg-query call"
grep -q '^apt-get' "$log" && fail "all installed: apt-get was called"

# Missing packages, not root: named on stderr, exit non-zero, no install.
run_deps 1000 "$some"
[ $status -ne 0 ] || fail "not root, missing: exit 0"
grep -qxF "deps: missing packages: $wanted_order" <<<"$err" || fail "not root, missing: '$err'"
grep -q "root" <<<"$err" || fail "not root, missing: does not say root is needed: '$err'"
grep -q '^apt-get' "$log" && fail "not root, missing: apt-get was called"
grep -q 'add-architecture' "$log" && fail "not root, missing: the architecture was added"

# --check as root: names them, installs nothing.
run_deps 0 "$some" --check
[ $status -ne 0 ] || fail "--check, missing: exit 0"
grep -qxF "deps: missing packages: $wanted_order" <<<"$err" || fail "--check, missing: '$err'"
grep -q '^apt-get' "$log" && fail "--check, missing: apt-get was called"

# Root: the i386 architecture added, the list updated, exactly the missing
# packages installed.
run_deps 0 "$some"
[ $status -eq 0 ] || fail "root, missing: exit $status ($err)"
grep -qxF "dpkg --add-architecture i386" "$log" || fail "root: i386 was not added"
grep -qxF "apt-get update -q" "$log" || fail "root: no apt-get update"
grep -qxF "apt-get install -y -q $wanted_order" "$log" ||
  fail "root: not the missing packages installed: $(grep '^apt-get install' "$log")"

# Root, i386 already added: the architecture is left alone.
foreign=i386 run_deps 0 "$(grep -vxF wine32:i386 <<<"$everything")"
[ $status -eq 0 ] || fail "root, wine32 missing: exit $status"
grep -q 'add-architecture' "$log" && fail "root, wine32 missing: the architecture was added again"
grep -qxF "apt-get install -y -q wine32:i386" "$log" || fail "root, wine32 missing: $(cat "$log")"

# Root, only a native package missing: no architecture change either.
run_deps 0 "$(grep -vxF strace <<<"$everything")"
[ $status -eq 0 ] || fail "root, strace missing: exit $status"
grep -q 'add-architecture' "$log" && fail "root, strace missing: the architecture was added"
grep -qxF "apt-get install -y -q strace" "$log" || fail "root, strace missing: $(cat "$log")"

# An unknown argument is refused before anything is looked at.
run_deps 0 "$everything" --install
[ $status -eq 2 ] || fail "unknown argument: exit $status"
[ -s "$log" ] && fail "unknown argument: tools were called"

[ $failures -eq 0 ] || exit 1
echo "deps: ok"
