#!/usr/bin/env bash
# `make run SCENARIO=name` takes a name of [A-Za-z0-9_-] that names a file
# of scripts/scenarios and refuses anything else before it touches the run
# folder.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

refused() {  # name expected-text
  local out rc
  out=$(SCENARIO="$1" bash "$root/scripts/run-cabinet.sh" "$work/no-build" "$work/run" 2>&1)
  rc=$?
  [ "$rc" -eq 2 ] || fail "SCENARIO='$1' exited with $rc, not 2: $out"
  case "$out" in *"$2"*) ;; *) fail "SCENARIO='$1' said: $out" ;; esac
  [ ! -e "$work/run" ] || fail "SCENARIO='$1' made the run folder"
  rm -rf "$work/run"
}
for name in "../player-script" "../party-jump" "party-jump.txt" "/etc/passwd" "a b" 'x;touch y' '$(id)' "party-jump/" "." \
            "名前" $'party-jump\n'; do
  refused "$name" "refused: a scenario name is letters, digits, '_' and '-' only"
done
# A good name without its file: the known scenarios are listed.
refused "no-such-scenario_1" "no scenario no-such-scenario_1"
refused "no-such-scenario_1" "there are: "
out=$(SCENARIO=no-such bash "$root/scripts/run-cabinet.sh" "$work/no-build" "$work/run" 2>&1)
case "$out" in *"party-jump "*) ;; *) fail "party-jump is not among the known scenarios: $out" ;; esac
rm -rf "$work/run"
# Each file there is a name the switch takes.
for f in "$root"/scripts/scenarios/*.txt; do
  n=$(basename "$f" .txt)
  [[ "$n" =~ ^[A-Za-z0-9_-]+$ ]] || fail "scripts/scenarios/$n.txt cannot be named by SCENARIO"
done
[ "$failed" -eq 0 ] && echo "1 passed, 0 failed"
exit "$failed"
