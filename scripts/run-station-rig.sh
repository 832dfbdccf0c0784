#!/usr/bin/env bash
# Runs the station test rig in a folder of its own, with the monitor
# printing the card once a second beside it. Arguments after the folder go
# to the rig: "--hold-at 20" holds the payout mid-way so that it can be
# killed with kill -9; "--resume" starts again on the same card without the
# scenario. Ctrl-C ends the run.
set -euo pipefail
build="$1"
run_dir="$2"
shift 2
mkdir -p "$run_dir"
cd "$run_dir"
"$build/sim/monitor_sim" --card "$run_dir/card.sram" | sed -u 's/^/monitor  /' &
monitor=$!
trap 'kill "$monitor" 2>/dev/null || true' EXIT INT TERM
"$build/sim/station_rig" --card "$run_dir/card.sram" --link "$run_dir/board.pty" "$@" || true
sleep 2   # the monitor's last print of the card as the rig left it
