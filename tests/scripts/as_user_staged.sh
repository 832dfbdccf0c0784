#!/bin/bash
# A build in a folder only root may enter, as a checkout under root's home
# is: qd7_as_user runs its program as an ordinary user from a staged copy,
# which loads the build's shared library and starts the helper beside it.
# Without the library and the helper staged, the copy cannot run.
#   as_user_staged.sh BUILD_DIR AS_USER PROBE LIBRARY HELPER
set -u
build=$1 as_user=$2
shift 2
[ "$(id -u)" = 0 ] || { echo "not root: the suite ran as an ordinary user already"; exit 77; }
locked=$(mktemp -d /tmp/qd7-locked-XXXXXX)   # mode 0700, root's
trap 'rm -rf "$locked"' EXIT
copies=()
for f in "$@"; do
  to=$locked/build/$(realpath --relative-to="$build" "$f")
  mkdir -p "$(dirname "$to")" && cp "$f" "$to" || exit 1
  copies+=("$to")
done
probe=${copies[0]} library=${copies[1]} helper=${copies[2]}
fail=0
out=$("$as_user" --stage "$library" --stage "$helper" "$probe" 2>&1)
code=$?
echo "$out"
[ $code = 0 ] || { echo "FAIL: the staged copy ended with $code"; fail=1; }
for said in "out of reach; running a copy" "probe: krdctl answers" "ended with 0"; do
  grep -qF "$said" <<< "$out" || { echo "FAIL: no \"$said\""; fail=1; }
done
out=$("$as_user" "$probe" 2>&1)
code=$?
[ $code != 0 ] || { echo "FAIL: the copy ran without its library"; echo "$out"; fail=1; }
exit $fail
