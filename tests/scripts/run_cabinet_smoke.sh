#!/usr/bin/env bash
# `make run`'s cabinet for 20 s or more: its snapshots decode (through the
# independent PNG reader), one soon shows more than one colour, the centre
# of the picture changes between it and one 8 s or more later, and Ctrl-C
# (SIGINT to the script's process group, as a terminal sends it) ends every
# process it started.
#   run_cabinet_smoke.sh BUILD_DIR PNG_READER PYTHON
set -u
build="$1" reader="$2" python="$3"
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/run_support.sh"
work=$(mktemp -d)
group=
fail() { echo "FAIL: $*"; sed 's/^/  run: /' "$work/out.txt" | tail -40; exit 1; }
trap 'kill_tagged; rm -rf "$work"' EXIT
# No window here: the snapshots are what is checked.
unset DISPLAY QD7_WINDOW
# A snapshot every 5 frames shown: the sanitized build draws slowly.
export QD7_GFX_PNG_EVERY=5
# Its own session, so that Ctrl-C can go to the whole group as a terminal sends it.
start_clean "$python" bash "$root/scripts/run-cabinet.sh" "$build" "$work/run" > "$work/out.txt" 2>&1
group=$!
latest="$work/run/frames/latest.png"
decode() { "$python" "$reader" "$1" "$2" > /dev/null; }

# Snapshots are 1920 x 1080 RGB with more than one colour.
check_picture() {
  "$python" - "$1" <<'PY'
import sys
w, h = 1920, 1080
a = open(sys.argv[1], "rb").read()
if len(a) != w * h * 3:
    sys.exit("the snapshot is not 1920 x 1080 RGB: %d bytes" % len(a))
# Every pixel: the boot screen's lines are thin enough to slip between samples.
if a == a[:3] * (w * h):
    sys.exit("the snapshot is one colour")
PY
}

# The sample content is written first when this build has none kept (over
# a minute under the sanitizers); the cabinet starts once its qd7 wrapper
# is in the folder, and only then is a picture due.
for _ in $(seq 2400); do [ -e "$work/run/qd7" ] && break; sleep 0.1; done
[ -e "$work/run/qd7" ] || fail "the cabinet did not start in 240 s (the sample content: run/logs/content.log)"
# The first picture with something on it (the boot screen's lines come
# after a few black frames), and another one taken at least 8 s later.
for _ in $(seq 600); do [ -e "$latest" ] && break; sleep 0.1; done
[ -e "$latest" ] || fail "no run/frames/latest.png after 60 s"
deadline=$(( $(date +%s) + 90 ))
until cp "$latest" "$work/first.png" && decode "$work/first.png" "$work/first.rgb" &&
      check_picture "$work/first.rgb" > "$work/why.txt" 2>&1; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "no snapshot of more than one colour in 90 s: $(cat "$work/why.txt")"
  sleep 0.2
done
start=$(date +%s)
# A picture at least 8 s later whose centre differs: the main area's screens
# follow the boot as soon as this build has drawn its way there.
centre_changed() {
  "$python" - "$work/first.rgb" "$work/second.rgb" <<'PY'
import sys
w, h = 1920, 1080
a, b = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
if len(b) != w * h * 3:
    sys.exit("the second snapshot is not 1920 x 1080 RGB: %d bytes" % len(b))
def centre(p):
    return b"".join(p[(y * w + w // 4) * 3:(y * w + 3 * w // 4) * 3] for y in range(h // 4, 3 * h // 4))
if centre(a) == centre(b):
    sys.exit("the centre region is the same in both snapshots")
PY
}
sleep 8
deadline=$(( $(date +%s) + 120 ))
rewritten= changed=
until [ -n "$changed" ] || [ "$(date +%s)" -ge "$deadline" ]; do
  if ! cmp -s "$latest" "$work/first.png" && cp "$latest" "$work/second.png"; then
    rewritten=1
    decode "$work/second.png" "$work/second.rgb" || fail "a later snapshot does not decode"
    if centre_changed > "$work/why.txt" 2>&1; then changed=1; break; fi
  fi
  sleep 0.5
done
[ -n "$rewritten" ] || fail "latest.png was not rewritten"
[ -n "$changed" ] || fail "the pictures are not as expected: $(cat "$work/why.txt")"
while [ $(( $(date +%s) - start )) -lt 12 ]; do sleep 1; done   # at least 20 s of running in all
grep -q "screens: .*/frames/latest.png (a new picture every 5 frames shown)" "$work/out.txt" ||
  fail "the script did not say where the screens are"

# Ctrl-C, as the terminal sends it to the foreground group.
kill -INT -- "-$group" 2>/dev/null
for _ in $(seq 600); do [ -z "$(tagged)" ] && break; sleep 0.1; done
[ -z "$(tagged)" ] || fail "processes left 60 s after Ctrl-C: $(tagged_commands)"
grep -q "qd7 ended (exit code 0, its normal shutdown)" "$work/out.txt" || fail "qd7 did not end through its normal shutdown"
echo "1 passed, 0 failed"
