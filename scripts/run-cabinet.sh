#!/usr/bin/env bash
# Runs the cabinet on its simulated hardware: the peers on pseudo-terminal
# pairs, then the power-on chain in the cabinet folder: RunQD7 starts
# PushRom (the I/O board's firmware, through the board's loader on COM1),
# GetKrd700 (the card's SRAM and the message log to the removable drive E)
# and qd7. The terminal shows one status line for the whole cabinet when it
# changes, and the events; every program's own output goes to RUN_DIR/logs.
#
# Ctrl-C, SIGTERM or SIGHUP (to the script, or to make running it) ends
# everything it started, qd7 first through its normal shutdown.
#   run-cabinet.sh [--mark FILE] BUILD_DIR RUN_DIR
# --mark: the file make's target names. make deletes it when SIGINT or
# SIGHUP reaches make alone (it then only waits for its recipe), so the
# script ends the run once the file is gone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mark=
if [ "${1:-}" = --mark ]; then mark="$2"; shift 2; fi
build="$1"
run_dir="$2"
# A scenario (make run SCENARIO=name) plays scripts/scenarios/name.txt on a
# blank card. The name becomes a path, so only [A-Za-z0-9_-] is taken.
scenario="${SCENARIO:-}"
if [ -n "$scenario" ]; then
  if ! [[ "$scenario" =~ ^[A-Za-z0-9_-]+$ ]]; then
    echo "SCENARIO=$scenario refused: a scenario name is letters, digits, '_' and '-' only" >&2
    exit 2
  fi
  if [ ! -f "$here/scenarios/$scenario.txt" ]; then
    known=$(cd "$here/scenarios" 2>/dev/null && ls -1 -- *.txt 2>/dev/null | sed 's/\.txt$//' | tr '\n' ' ')
    echo "no scenario $scenario (scripts/scenarios/$scenario.txt); there are: ${known:-none}" >&2
    exit 2
  fi
fi
mkdir -p "$run_dir/drives/d/QD7" "$run_dir/drives/e/QD7" "$run_dir/frames" "$run_dir/logs"
run_dir=$(cd "$run_dir" && pwd)
[ -z "$mark" ] || mark=$(realpath -m "$mark")
shown_dir=$(realpath --relative-to="$PWD" "$run_dir" 2>/dev/null || echo "$run_dir")
cd "$run_dir"
logs=logs
now() { date +%H:%M:%S; }
say() { echo "$(now)  $*"; }

# ---- stopping ----
# Every child runs in a process group of its own (setsid), so that a Ctrl-C
# from the terminal reaches only make and this script, which then stop the
# cabinet in order: qd7 (with RunQD7 and what it started), the monitor, then
# the peers and the helpers.
chain= monitor= stopped=
helpers=()
# Whether a process of the group is still there (a zombie is not).
group_alive() { ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }
# Waits for the group to be gone, at most $2 tenths of a second.
wait_group() {
  local i
  for ((i = 0; i < $2; i++)); do group_alive "$1" || return 0; sleep 0.1; done
  ! group_alive "$1"
}
stop_all() {
  [ -z "$stopped" ] || return 0
  stopped=1
  trap '' INT TERM HUP
  if [ -n "$chain" ] && group_alive "$chain"; then
    if [ -n "${solo:-}" ]; then say "stopping: $solo"
    else say "stopping: qd7 first (its normal shutdown), then the simulated cabinet"; fi
    kill -TERM -- "-$chain" 2>/dev/null || true
    if ! wait_group "$chain" 35; then
      say "qd7 did not end within 3.5 s: killed"
      kill -KILL -- "-$chain" 2>/dev/null || true
    fi
  fi
  if [ -n "$chain" ]; then
    local ended
    ended=$(grep -a "qd7 ended" "$logs/qd7.log" 2>/dev/null | tail -1 || true)
    [ -n "$ended" ] && say "${ended#*  }"
  fi
  # The monitor looks at the card once more when it stops.
  if [ -n "$monitor" ]; then
    kill -TERM -- "-$monitor" 2>/dev/null || true
    wait_group "$monitor" 10 || true
  fi
  local p
  for p in "${helpers[@]}"; do kill -TERM -- "-$p" 2>/dev/null || kill -TERM "$p" 2>/dev/null || true; done
  for p in "${helpers[@]}" ${monitor:+"$monitor"}; do
    wait_group "$p" 10 || kill -KILL -- "-$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [ -z "$mark" ] || rm -f "$mark"
  say "stopped; the logs are in $shown_dir/logs"
}
on_signal() {
  stop_all
  exit 0
}
trap on_signal INT TERM HUP
trap stop_all EXIT

# make's mark: created now, watched until make deletes it.
if [ -n "$mark" ]; then
  echo $$ > "$mark"
  (while [ -e "$mark" ]; do sleep 0.2; done; kill -TERM $$ 2>/dev/null) < /dev/null &
  helpers+=("$!")
fi

# ---- the cabinet folder ----
# The previous run's pictures go: a newcomer should not look at an old frame.
find frames -maxdepth 1 -type f -delete
rm -f "$logs"/*

# A scenario with a program of its own (sim/NAME_run) runs it instead of
# the cabinet: it draws a scene built in code that no start scene can
# carry (a soft body's weight map has no file), writes the frames the
# cabinet would and prints its own status line.
if [ -n "$scenario" ] && [ -x "$build/sim/${scenario}_run" ]; then
  export QD7_GFX_PNG_EVERY="${QD7_GFX_PNG_EVERY:-30}" QD7_GFX_PNG="$run_dir/frames"
  if [ -n "${DISPLAY:-}" ]; then export QD7_WINDOW="${QD7_WINDOW:-x11}"; fi
  echo "scenario: $scenario (sim/${scenario}_run: a scene built in code, no cabinet; scripts/scenarios/$scenario.txt says what it shows)"
  echo "screens: $shown_dir/frames/latest.png (a new picture every $QD7_GFX_PNG_EVERY frames shown); Ctrl-C ends the run"
  solo="sim/${scenario}_run"
  setsid "$build/sim/${scenario}_run" "$run_dir/$scenario" < /dev/null &
  chain=$!
  wait "$chain" || true
  stop_all
  exit 0
fi

# The board's loader reports the old version until its flash (kept in
# ioboard.flash) holds firmware; the image is newer, so the first run
# writes it and the next finds it current.
board_version="QD7-IOBOARD ROM Ver. 1.00"
image_version="QD7-IOBOARD ROM Ver. 1.02"
# The sample content: the shader system's table and package, the common
# station sound banks and their tones, the five archives the boot loads
# (archives lie under the native folder; what goes into which is the pack
# recipe's table, content/PackRecipe.cpp).
if ! "$here/sample-content.sh" "$build" "$image_version" "$logs/content.log"; then
  echo "the sample content could not be written:" >&2
  tail -20 "$logs/content.log" >&2
  exit 1
fi

# A scenario with a start scene of its own (one write_scene knows:
# content/write_scene --has NAME) starts in it ("startup.xfw" beside the
# programs) instead of the boot; any other run has none.
rm -f startup.xfw
if [ -n "$scenario" ] && [ -x "$build/content/write_scene" ] &&
  "$build/content/write_scene" --has "$scenario"; then
  if ! "$build/content/write_scene" "$scenario" . > "$logs/scene.log" 2>&1; then
    echo "the scenario's start scene could not be written:" >&2
    tail -5 "$logs/scene.log" >&2
    exit 1
  fi
fi

# RunQD7 starts the programs by name from this folder; qd7 through a
# wrapper that keeps its output and how it ended in logs/qd7.log.
for p in tools/RunQD7 tools/PushRom tools/GetKrd700; do ln -sfn "$build/$p" "$(basename "$p")"; done
rm -f qd7
cat > qd7 <<EOF
#!/usr/bin/env bash
# qd7 as RunQD7 starts it (written by scripts/run-cabinet.sh): its output
# and how it ended go to logs/qd7.log.
trap : INT TERM HUP
log="$run_dir/$logs/qd7.log"
echo "\$(date +%H:%M:%S)  qd7 starts" >> "\$log"
code=0
"$build/game/qd7" "\$@" >> "\$log" 2>&1 || code=\$?
if [ \$code = 0 ]; then how="exit code 0, its normal shutdown"
elif [ \$code -gt 128 ]; then how="ended by signal \$((code - 128))"
else how="exit code \$code"; fi
echo "\$(date +%H:%M:%S)  qd7 ended (\$how)" >> "\$log"
exit \$code
EOF
chmod +x qd7

# Until the game keeps its message log, a new one stands in for it: the
# 33-byte header of an empty log, as the game creates it.
if [ ! -e drives/d/QD7/messagelog.dat ]; then
  stamp=$(date +%s)
  le64() { local v=$1 i; for i in 0 1 2 3 4 5 6 7; do printf "\\x$(printf %02x $(( (v >> (8 * i)) & 255 )))"; done; }
  { printf 'HVT-LOGv004\0\0\0\0\0'; le64 "$stamp"; le64 0; printf '\t'; } > drives/d/QD7/messagelog.dat
fi
# The card's SRAM as it is when the dump runs, for the comparison below;
# a new card is blank (all zero).
# A scenario starts on a blank card (the game formats it); the card it
# replaces stays as card.before-scenario, and a later run without SCENARIO
# goes on from the card the scenario left.
if [ -n "$scenario" ] && [ -e card.sram ]; then mv -f card.sram card.before-scenario; fi
[ -e card.sram ] || head -c 32768 /dev/zero > card.sram
# A scenario with a card of its own (one sim/scenario_card knows:
# scenario_card --has NAME) starts on the card it writes: a blank card the
# backup code resets, and what the scenario needs booked the game's own way.
if [ -n "$scenario" ] && [ -x "$build/sim/scenario_card" ] &&
  "$build/sim/scenario_card" --has "$scenario"; then
  if ! QD7_CARD="$run_dir/card.sram" "$build/sim/scenario_card" "$scenario" > "$logs/card.log" 2>&1; then
    echo "the scenario's card could not be written:" >&2
    tail -5 "$logs/card.log" >&2
    exit 1
  fi
fi
cp card.sram card.at-power-on

# ---- the simulated cabinet ----
start_peer() {  # name link [args...]
  local name="$1" link="$2"
  shift 2
  rm -f "$link"
  setsid "$build/sim/$name" --link "$link" "$@" < /dev/null &
  helpers+=("$!")
  for _ in $(seq 50); do [ -e "$link" ] && return 0; sleep 0.1; done
  echo "$name did not come up (its log: $shown_dir/logs)" >&2
  exit 1
}
# The scripted player (scripts/player-script.txt); QD7_PLAYER_SCRIPT names
# another file, or none when empty.
player="${QD7_PLAYER_SCRIPT-$here/player-script.txt}"
[ -z "$scenario" ] || player="$here/scenarios/$scenario.txt"
player_args=()
[ -n "$player" ] && player_args=(--script-file "$player")
start_peer ioboard_sim "$run_dir/com1" --log "$logs/ioboard.log" --status-file "$logs/board.status" \
  --loader "$board_version" --flash "$run_dir/ioboard.flash" ${player_args[@]+"${player_args[@]}"}
start_peer watchdog_sim "$run_dir/com2" --log "$logs/watchdog.log"
start_peer vfd_sim "$run_dir/com3" > "$logs/vfd.log"

export QD7_COM1="$run_dir/com1" QD7_COM2="$run_dir/com2" QD7_COM3="$run_dir/com3"
export QD7_CARD="$run_dir/card.sram"
export QD7_REMOVABLE=E QD7_DEBUG_OUT="$run_dir/$logs/PushRom.log"
# The screens: every draw rasterised, a PNG of every 30th frame shown, and
# a live window when there is a display; QD7_GFX_RASTER=0 draws no pixels
# and shows no pictures (a much lighter run).
export QD7_GFX_PNG_EVERY="${QD7_GFX_PNG_EVERY:-30}"
if [ "${QD7_GFX_RASTER:-1}" = 0 ]; then
  unset QD7_GFX_PNG QD7_WINDOW
  screens="none (QD7_GFX_RASTER=0)"
else
  export QD7_GFX_RASTER=1 QD7_GFX_PNG="$run_dir/frames"
  if [ -n "${DISPLAY:-}" ]; then export QD7_WINDOW="${QD7_WINDOW:-x11}"; fi
  screens="$shown_dir/frames/latest.png (a new picture every $QD7_GFX_PNG_EVERY frames shown)"
fi
# Drawing can be slower than the game's 30 frames a second: with frame skip
# the game keeps real time (credit rates, timers, wipes) and fewer frames
# are shown.
if [ ! -e config.ini ]; then printf '[GRAPHICS]\r\nmFrameSkip=ON\r\n' > config.ini; fi
# Without a sound device the run's sound goes into a WAV file (its first 10
# minutes); QD7_AUDIO_OUT=alsa plays it live.
export QD7_AUDIO_OUT="${QD7_AUDIO_OUT:-wav:$run_dir/qd7-audio.wav}"
rm -f drives/d/QD7/GetKrd700.log

echo "cabinet folder: $shown_dir (Ctrl-C ends the run)"
echo "screens: $screens"
[ -z "$scenario" ] || echo "scenario: $scenario (scripts/scenarios/$scenario.txt, on a blank card)"
echo "logs: $shown_dir/logs (qd7, RunQD7, PushRom, ioboard, watchdog, vfd, monitor, content)"
echo "status: area | station: credit, bet and win (medals bet and won), paid (by the hopper), error"

# The cabinet's status line and events: the card, the message log and the
# board's status file.
setsid "$build/sim/monitor_sim" --status --card "$run_dir/card.sram" \
  --message-log "$run_dir/drives/d/QD7/messagelog.dat" --board "$logs/board.status" \
  --log "$logs/monitor.log" < /dev/null &
monitor=$!

# What GetKrd700 did, once its log is complete.
show_dump() {
  set +e
  local log=drives/d/QD7/GetKrd700.log
  for _ in $(seq 600); do
    grep -qE "copy log file|not found removable drive" "$log" 2>/dev/null && break
    sleep 0.1
  done
  local saved=drives/e/QD7/backup.dat copied=
  cmp -s drives/e/QD7/messagelog.dat drives/d/QD7/messagelog.dat && copied=", and the message log copied"
  if ! grep -q "backup data file save finish" "$log" 2>/dev/null; then
    say "GetKrd700: $(tail -1 "$log" 2>/dev/null || echo "no log") (its log: drives/d/QD7/GetKrd700.log)"
  elif cmp -s "$saved" card.at-power-on; then
    say "GetKrd700: the card's SRAM saved as $saved ($(stat -c %s "$saved") bytes, as at power-on)$copied"
  else
    say "GetKrd700: $saved differs from the card at power-on"
  fi
}
show_dump < /dev/null &
helpers+=("$!")

setsid ./RunQD7 > "$logs/RunQD7.log" 2>&1 < /dev/null &
chain=$!
wait "$chain" || true
# RunQD7 ended on its own: qd7 closed (its window) or could not run.
stop_all
