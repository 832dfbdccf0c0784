#!/usr/bin/env bash
# Runs the cabinet on its simulated hardware: the peers on pseudo-terminal
# pairs, then the power-on chain in the cabinet folder: RunQD7 starts
# PushRom (the I/O board's firmware, through the board's loader on COM1),
# GetKrd700 (the card's SRAM and the message log to the removable drive E)
# and qd7. Ctrl-C ends everything.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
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
mkdir -p "$run_dir/drives/d/QD7" "$run_dir/drives/e/QD7" "$run_dir/frames"
shown_dir=$(realpath --relative-to="$PWD" "$run_dir" 2>/dev/null || echo "$run_dir")
cd "$run_dir"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

start_peer() {  # name link [args...]
  local name="$1" link="$2"
  shift 2
  rm -f "$link"
  "$build/sim/$name" --link "$link" "$@" &
  pids+=("$!")
  for _ in $(seq 50); do [ -e "$link" ] && return 0; sleep 0.1; done
  echo "$name did not come up" >&2
  exit 1
}

# The board's loader reports the old version until its flash (kept in
# ioboard.flash) holds firmware; the image is newer, so the first run
# writes it and the next finds it current.
board_version="QD7-IOBOARD ROM Ver. 1.00"
image_version="QD7-IOBOARD ROM Ver. 1.02"
"$build/content/write_firmware" --size 4096 --version "$image_version" qd7io.bin

# The shader system's table and package.
"$build/content/write_shader_pack" resource nativePC
# The common station sound banks and their tones.
"$build/content/write_sound_pack" nativePC
# The five archives the boot loads (archives lie under the native folder):
# what goes into which is the pack recipe's table (content/PackRecipe.cpp).
"$build/content/write_pack" nativePC

# RunQD7 starts the programs by name from this folder.
for p in tools/RunQD7 tools/PushRom tools/GetKrd700 game/qd7; do ln -sfn "$build/$p" "$(basename "$p")"; done

# Until the game keeps its message log, a new one stands in for it: the
# 33-byte header of an empty log, as the game creates it.
if [ ! -e drives/d/QD7/messagelog.dat ]; then
  now=$(date +%s)
  le64() { local v=$1 i; for i in 0 1 2 3 4 5 6 7; do printf "\\x$(printf %02x $(( (v >> (8 * i)) & 255 )))"; done; }
  { printf 'HVT-LOGv004\0\0\0\0\0'; le64 "$now"; le64 0; printf '\t'; } > drives/d/QD7/messagelog.dat
fi
# The card's SRAM as it is when the dump runs, for the comparison below. A
# scenario starts on a blank card, as a new cabinet has it (the game formats
# it); the card it replaces stays as card.before-scenario. A later run
# without SCENARIO goes on from the card the scenario left.
if [ -n "$scenario" ] && [ -e card.sram ]; then mv -f card.sram card.before-scenario; fi
[ -e card.sram ] || head -c 32768 /dev/zero > card.sram
cp card.sram card.at-power-on

# The scripted player (scripts/player-script.txt); QD7_PLAYER_SCRIPT names
# another file, or none when empty.
player="${QD7_PLAYER_SCRIPT-$here/player-script.txt}"
[ -n "$scenario" ] && player="$here/scenarios/$scenario.txt"
player_args=()
[ -n "$player" ] && player_args=(--script-file "$player")
start_peer ioboard_sim "$run_dir/com1" --quiet --loader "$board_version" --flash "$run_dir/ioboard.flash" \
  ${player_args[@]+"${player_args[@]}"}
start_peer watchdog_sim "$run_dir/com2"
start_peer vfd_sim "$run_dir/com3"
export QD7_COM1="$run_dir/com1" QD7_COM2="$run_dir/com2" QD7_COM3="$run_dir/com3"
export QD7_CARD="$run_dir/card.sram"
export QD7_REMOVABLE=E QD7_DEBUG_OUT="$run_dir/debug.log"
# The screens: every draw rasterised, a PNG of every 30th frame shown, and
# a live window when there is a display.
export QD7_GFX_RASTER=1 QD7_GFX_PNG="$run_dir/frames"
export QD7_GFX_PNG_EVERY="${QD7_GFX_PNG_EVERY:-30}"
if [ -n "${DISPLAY:-}" ]; then export QD7_WINDOW="${QD7_WINDOW:-x11}"; fi
# Drawing can be slower than the game's 30 frames a second: with frame skip
# the game keeps real time (credit rates, timers, wipes) and fewer frames
# are shown.
if [ ! -e config.ini ]; then printf '[GRAPHICS]\r\nmFrameSkip=ON\r\n' > config.ini; fi
# Without a sound device the run's sound goes into a WAV file (its first 10
# minutes); QD7_AUDIO_OUT=alsa plays it live.
export QD7_AUDIO_OUT="${QD7_AUDIO_OUT:-wav:$run_dir/qd7-audio.wav}"
: > debug.log
rm -f drives/d/QD7/GetKrd700.log

# PushRom's trace, one line per frame and its reply.
show_trace() {
  set +e
  local dir="" text="" rx="" line
  tail --pid=$$ -n +1 -F debug.log 2>/dev/null | while IFS= read -r line; do
    line=${line//$'\r'/}
    line=${line//$'\003'/}
    case "$line" in
      Tx:|Rx:) [ "$dir" = Tx ] && [ "$line" = Tx: ] && echo "PushRom  Tx ${text}  (no reply)"
               [ "$line" = Tx: ] && text=""; dir=${line%:}; rx="" ;;
      /e) ;;
      /E) [ "$dir" = Rx ] && echo "PushRom  Tx ${text}   Rx${rx}"; dir="" ;;
      d:*) [ "$dir" = Tx ] && { case "$text" in *d:*) text="${text%-*}-${line%%,*}" ;; *) text="$text data ${line%%,*}-${line%%,*}" ;; esac } ;;
      "") ;;
      *) if [ "$dir" = Tx ]; then text="$text $line"; else rx="$rx $line"; fi ;;
    esac
  done
}
show_trace &
pids+=("$!")

# What GetKrd700 did, once its log is complete.
show_dump() {
  set +e
  local log=drives/d/QD7/GetKrd700.log
  for _ in $(seq 600); do
    grep -qE "copy log file|not found removable drive" "$log" 2>/dev/null && break
    sleep 0.1
  done
  sed 's/^/GetKrd700  /' "$log" 2>/dev/null || echo "GetKrd700  (no log)"
  if cmp -s drives/e/QD7/backup.dat card.at-power-on; then
    echo "GetKrd700  drives/e/QD7/backup.dat equals the card file ($(stat -c %s drives/e/QD7/backup.dat) bytes)"
  else
    echo "GetKrd700  drives/e/QD7/backup.dat differs from the card file"
  fi
  cmp -s drives/e/QD7/messagelog.dat drives/d/QD7/messagelog.dat &&
    echo "GetKrd700  drives/e/QD7/messagelog.dat is a copy of the message log"
}
show_dump &
pids+=("$!")

# What the card holds for each station, once a second, and the message
# log's new records (errors by their codes).
"$build/sim/monitor_sim" --card "$run_dir/card.sram" --log "$run_dir/drives/d/QD7/messagelog.dat" |
  sed -u 's/^/monitor  /' &
pids+=("$!")

echo "cabinet folder: $run_dir (Ctrl-C ends the run)"
[ -n "$scenario" ] && echo "scenario: $scenario (scripts/scenarios/$scenario.txt, on a blank card)"
echo "screens: $shown_dir/frames/latest.png (a new picture every $QD7_GFX_PNG_EVERY frames shown)"
./RunQD7
