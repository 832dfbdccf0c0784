#!/usr/bin/env bash
# `make run`'s cabinet for 20 s: its snapshots decode (through the
# independent PNG reader) and are not one colour, the centre of the picture
# changes between two of them, and Ctrl-C ends every process it started.
#   run_cabinet_smoke.sh BUILD_DIR PNG_READER PYTHON
set -u
build="$1" reader="$2" python="$3"
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
group=
fail() { echo "FAIL: $*"; sed 's/^/  run: /' "$work/out.txt" | tail -40; exit 1; }
# Every way out stops what the run started: Ctrl-C to the group, then a kill.
stop_group() {
  [ -n "$group" ] || return 0
  kill -INT -- "-$group" 2>/dev/null || return 0
  for _ in $(seq 100); do pgrep -g "$group" > /dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$group" 2>/dev/null
  return 0
}
trap 'stop_group; rm -rf "$work"' EXIT
# No window here: the snapshots are what is checked.
unset DISPLAY QD7_WINDOW
# A snapshot every 5 frames shown: the sanitized build draws slowly.
export QD7_GFX_PNG_EVERY=5
# Its own session, so that Ctrl-C can go to the whole group as a terminal sends it.
setsid bash "$root/scripts/run-cabinet.sh" "$build" "$work/run" > "$work/out.txt" 2>&1 < /dev/null &
group=$!
latest="$work/run/frames/latest.png"
decode() { "$python" "$reader" "$1" "$2" > /dev/null; }

# The first picture, and another one taken at least 8 s later.
for _ in $(seq 600); do [ -e "$latest" ] && break; sleep 0.1; done
[ -e "$latest" ] || fail "no run/frames/latest.png after 60 s"
cp "$latest" "$work/first.png"
start=$(date +%s)
sleep 8
for _ in $(seq 300); do
  if ! cmp -s "$latest" "$work/first.png"; then cp "$latest" "$work/second.png"; break; fi
  sleep 0.1
done
[ -e "$work/second.png" ] || fail "latest.png was not rewritten"
while [ $(( $(date +%s) - start )) -lt 12 ]; do sleep 1; done   # 20 s of running in all
grep -q "screens: .*/frames/latest.png (a new picture every 5 frames shown)" "$work/out.txt" ||
  fail "the script did not say where the screens are"
decode "$work/first.png" "$work/first.rgb" || fail "the first snapshot does not decode"
decode "$work/second.png" "$work/second.rgb" || fail "the second snapshot does not decode"
"$python" - "$work/first.rgb" "$work/second.rgb" <<'PY' || fail "the pictures are not as expected"
import sys
w, h = 1920, 1080
a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
if len(a) != w * h * 3 or len(b) != w * h * 3:
    sys.exit("snapshots are not 1920 x 1080 RGB: %d, %d bytes" % (len(a), len(b)))
if len(set(a[i:i + 3] for i in range(0, len(a), 3 * 97))) < 2:
    sys.exit("the first snapshot is one colour")
def centre(p):
    return b"".join(p[(y * w + w // 4) * 3:(y * w + 3 * w // 4) * 3] for y in range(h // 4, 3 * h // 4))
if centre(a) == centre(b):
    sys.exit("the centre region is the same in both snapshots")
PY

# Ctrl-C, as the terminal sends it to the foreground group.
kill -INT -- "-$group" 2>/dev/null
for _ in $(seq 600); do pgrep -g "$group" > /dev/null || break; sleep 0.1; done
if pgrep -g "$group" > /dev/null; then
  left=$(ps -o pid=,comm= -g "$group" | tr '\n' ' ')
  kill -KILL -- "-$group" 2>/dev/null
  fail "processes left 60 s after Ctrl-C: $left"
fi
echo "1 passed, 0 failed"
