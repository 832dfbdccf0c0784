#!/usr/bin/env bash
# Runs the cabinet on its simulated hardware: the peers on pseudo-terminal
# pairs, then the program, in the cabinet folder; Ctrl-C ends everything.
set -euo pipefail
build="$1"
run_dir="$2"
mkdir -p "$run_dir/drives/d"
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

start_peer ioboard_sim "$run_dir/com1" --quiet
start_peer watchdog_sim "$run_dir/com2"
start_peer vfd_sim "$run_dir/com3"
export QD7_COM1="$run_dir/com1" QD7_COM2="$run_dir/com2" QD7_COM3="$run_dir/com3"
export QD7_CARD="$run_dir/card.sram"
echo "cabinet folder: $run_dir (Ctrl-C ends the run)"
"$build/game/qd7" &
qd7=$!
pids+=("$qd7")
wait "$qd7"
