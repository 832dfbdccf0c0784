#!/usr/bin/env bash
# `make run`'s recipe ended by a signal to make's process alone: the
# Makefile's run target on the build under test (RUN_BUILD), so that no
# release tree is built, without pictures. Once the player's medals are on
# the card, make gets SIGNAL: SIGINT in the main area, SIGTERM already in
# the start-up (the cabinet stops the same way in any area; what differs
# is how make passes the signal on, and the main area's boot costs the
# sanitized build most of the run). Then every process the run started is
# gone, qd7's log shows its normal shutdown, the card holds a valid copy,
# and the terminal showed the status line, whose last credits equal the
# monitor's own reading of the card.
#   run_cabinet_stops.sh ROOT BUILD_DIR SIGNAL PYTHON
set -u
root="$1" build="$2" signal="$3" python="$4"
source "$(dirname "$0")/run_support.sh"
work=$(mktemp -d)
make_pid=
out="$work/out.txt"
fail() {
  echo "FAIL: $*"
  sed 's/^/  terminal: /' "$out" | tail -40
  for f in "$work"/run/logs/qd7.log "$work"/run/logs/RunQD7.log; do [ -f "$f" ] && sed "s|^|  $(basename "$f"): |" "$f" | tail -10; done
  exit 1
}
trap 'kill_tagged; rm -rf "$work"' EXIT

unset MAKEFLAGS MFLAGS MAKELEVEL DISPLAY QD7_WINDOW
export QD7_GFX_RASTER=0
start_clean "$python" make -C "$root" run RUN_BUILD="$build" RUN_DIR="$work/run" > "$out" 2>&1
make_pid=$!

# The area with station 1's 12 medals on the card (the boot of the
# sanitized build is slow on a loaded machine).
area="main area"
[ "$signal" = INT ] || area="start-up"
status_re='^[0-9]{2}:[0-9]{2}:[0-9]{2}  [a-z -]+( \| [1-4]: credit [0-9]+ bet [0-9]+ win [0-9]+ paid [0-9]+( error [0-9]+)?){4}$'
for _ in $(seq 3000); do
  grep -qE "  $area \\| 1: credit 12 " "$out" && break
  kill -0 "$make_pid" 2>/dev/null || fail "make ended before the $area"
  sleep 0.1
done
grep -qE "  $area \\| 1: credit 12 " "$out" || fail "no status line of the $area with station 1's credit in 300 s"

kill "-$signal" "$make_pid"
for _ in $(seq 600); do kill -0 "$make_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$make_pid" 2>/dev/null && fail "make still runs 60 s after SIG$signal"
wait "$make_pid"
for _ in $(seq 100); do [ -z "$(tagged)" ] && break; sleep 0.1; done
[ -z "$(tagged)" ] || fail "processes left after SIG$signal: $(tagged_commands)"
[ ! -e "$work/run/running" ] || fail "make's mark is still there"

grep -q "qd7 ended (exit code 0, its normal shutdown)" "$work/run/logs/qd7.log" ||
  fail "qd7's log shows no normal shutdown: $(tail -3 "$work/run/logs/qd7.log")"
grep -q "qd7 ended (exit code 0, its normal shutdown)" "$out" || fail "the terminal did not say how qd7 ended"
reading=$("$build/sim/monitor_sim" --once --card "$work/run/card.sram")
echo "$reading" | grep -q "^card copy [01], commit [0-9]" || fail "the card holds no valid copy: $reading"

# The terminal: status lines of the one format, the events on their own
# lines, the new card explained once.
grep -c "new card: the backup starts empty" "$out" | grep -qx 1 || fail "the blank card was not explained once"
grep -q "card: no valid copy" "$out" && fail "the monitor's old per-second line is on the terminal"
grep -qE '^[0-9:]{8}  script: insert 12 at station 1$' "$out" || fail "no event line for the player's insert"
grep -qE "^[0-9:]{8}  area: $area\$" "$out" || fail "no event line for the $area"
statuses=$(grep -E '  [a-z -]+ \| 1: credit' "$out")
bad=$(echo "$statuses" | grep -vE "$status_re")
[ -z "$bad" ] || fail "status lines not in the format: $bad"
# Its last credits are the card's as the monitor reads it on its own.
last=$(echo "$statuses" | tail -1)
for s in 1 2 3 4; do
  shown=$(echo "$last" | grep -oE "\| $s: credit [0-9]+" | grep -oE '[0-9]+$')
  card=$(echo "$reading" | grep -oE "^station $s: credit [0-9]+" | grep -oE '[0-9]+$')
  [ -n "$shown" ] && [ "$shown" = "$card" ] || fail "station $s: the status line shows credit '$shown', the card holds '$card'"
done
echo "1 passed, 0 failed"
