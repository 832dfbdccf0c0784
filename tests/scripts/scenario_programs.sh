#!/usr/bin/env bash
# The scenarios' card and start-scene programs: every name either lists has
# a scenario file and is one it has (--has), an unknown name is refused
# without writing anything, and a known one writes: a card unlike a blank
# one (the variants of one card with their own rows), a start scene.
#   scenario_programs.sh BUILD_DIR
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
card="$build/sim/scenario_card" scene="$build/content/write_scene"

for p in "$card" "$scene"; do
  names=$("$p" --list) || fail "$p --list failed"
  [ -n "$names" ] || fail "$p lists no name"
  for n in $names; do
    [ -f "$root/scripts/scenarios/$n.txt" ] || fail "$(basename "$p") lists $n, which has no scripts/scenarios/$n.txt"
  done
  # The table's ends: --has reads the table --list prints.
  for n in $(echo "$names" | sed -n '1p;$p'); do "$p" --has "$n" || fail "$(basename "$p") --has $n is not 0"; done
  "$p" --has no-such-scenario; rc=$?
  [ "$rc" -eq 1 ] || fail "$(basename "$p") --has no-such-scenario exited with $rc, not 1"
  "$p" > /dev/null 2>&1; rc=$?
  [ "$rc" -eq 2 ] || fail "$(basename "$p") without arguments exited with $rc, not 2"
done
# The two tables name their own scenarios: one is a card's, another a scene's.
"$card" --has stamp || fail "scenario_card does not have stamp"
"$scene" --has stamp && fail "write_scene has stamp"
"$scene" --has lights || fail "write_scene does not have lights"
"$card" --has lights && fail "scenario_card has lights"

blank() { head -c 32768 /dev/zero > "$1"; }
# An unknown name: refused, the card untouched.
blank "$work/unknown.sram"
out=$(QD7_CARD="$work/unknown.sram" "$card" no-such-scenario 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "scenario_card no-such-scenario exited with $rc, not 2"
case "$out" in *"no card named no-such-scenario"*) ;; *) fail "scenario_card no-such-scenario said: $out" ;; esac
cmp -s "$work/unknown.sram" <(head -c 32768 /dev/zero) || fail "scenario_card no-such-scenario wrote the card"
out=$("$scene" no-such-scenario "$work/none" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "write_scene no-such-scenario exited with $rc, not 2"
[ ! -e "$work/none" ] || fail "write_scene no-such-scenario made its folder"

# Known names write; the card's options reach the card.
write_card() {  # name file [options]
  local n="$1" f="$2"
  shift 2
  blank "$f"
  QD7_CARD="$f" "$card" "$n" "$@" > "$work/card.log" 2>&1 || { fail "scenario_card $n $* failed: $(tail -3 "$work/card.log")"; return; }
  cmp -s "$f" <(head -c 32768 /dev/zero) && fail "scenario_card $n left a blank card"
}
write_card stamp "$work/stamp.sram"
grep -q "starts the chance game (code 9) at station 1" "$work/card.log" || fail "stamp's card: $(cat "$work/card.log")"
write_card speed "$work/speed.sram" --station 2
grep -q "starts the chance game (code 10) at station 2" "$work/card.log" || fail "speed's card: $(cat "$work/card.log")"
write_card jackpot-won "$work/won.sram"
grep -q "(kind 0, result 0, action 0)" "$work/card.log" || fail "jackpot-won's card: $(cat "$work/card.log")"
write_card jackpot-lost "$work/lost.sram"
grep -q "(kind 0, result 2, action 2)" "$work/card.log" || fail "jackpot-lost's card: $(cat "$work/card.log")"
write_card reel-notices "$work/notices.sram"
grep -q "the notices of kinds 1, 5 and 7" "$work/card.log" || fail "reel-notices' card: $(cat "$work/card.log")"
write_card reel-keys "$work/keys.sram"
grep -q "the first and the second key" "$work/card.log" || fail "reel-keys' card: $(cat "$work/card.log")"
blank "$work/bad.sram"
QD7_CARD="$work/bad.sram" "$card" jackpot --station 5 > /dev/null 2>&1; rc=$?
[ "$rc" -eq 2 ] || fail "scenario_card jackpot --station 5 exited with $rc, not 2"

mkdir -p "$work/lines"
"$scene" lines "$work/lines" > "$work/scene.log" 2>&1 || fail "write_scene lines failed: $(tail -3 "$work/scene.log")"
[ -s "$work/lines/startup.xfw" ] || fail "write_scene lines wrote no startup.xfw"
[ "$failed" -eq 0 ] && echo "1 passed, 0 failed"
exit "$failed"
