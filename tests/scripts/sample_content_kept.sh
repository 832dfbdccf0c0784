#!/usr/bin/env bash
# The sample content of a run is written once for a build of its writers and
# copied after that: a second run copies, a rebuilt writer writes again and
# the older copy goes, a failing writer fails the run and leaves no copy, two
# runs at once write once, and
# a build folder that cannot keep a copy has the writers write in place.
# The writers here are stand-ins that count their runs.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
script="$root/scripts/sample-content.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

build="$work/build"
mkdir -p "$build/content"
count="$work/count"
writer() {  # name body
  printf '#!/usr/bin/env bash\necho "%s" >> "%s"\n%s\n' "$1" "$count" "$2" > "$build/content/$1"
  chmod +x "$build/content/$1"
}
writer write_firmware 'echo "fw $4" > "$5"'
writer write_shader_pack 'mkdir -p "$1" "$2" && echo table > "$1/table" && echo shaders > "$2/shaders"'
writer write_sound_pack 'mkdir -p "$1" && echo banks > "$1/banks"'
writer write_pack 'mkdir -p "$1" && echo archives > "$1/archives"'
runs() { [ -f "$count" ] && wc -l < "$count" || echo 0; }

# dest: a run folder; checks its content is whole.
run_into() {  # dest
  mkdir -p "$work/$1" && (cd "$work/$1" && bash "$script" "$build" "V 1.02" "$work/$1.log")
}
whole() {  # dest what
  local d="$work/$1"
  [ "$(cat "$d/qd7io.bin" 2>/dev/null)" = "fw V 1.02" ] && [ -f "$d/resource/table" ] &&
    [ -f "$d/nativePC/shaders" ] && [ -f "$d/nativePC/banks" ] && [ -f "$d/nativePC/archives" ] ||
    fail "$2: the content of $1 is not whole: $(cd "$d" && find . -type f | sort | tr '\n' ' ')"
}

run_into a || fail "the first run failed: $(cat "$work/a.log")"
whole a "first run"
[ "$(runs)" = 4 ] || fail "the first run ran $(runs) writers, not 4"
grep -q '^fw' "$work/a/qd7io.bin" || fail "no firmware"

# The shader writer's output is kept on its own too, named by the writer's
# size, time (seconds and nanoseconds) and inode, which the tests of the
# build look for; the run folder holds none of it.
shader_kept=$(find "$build/run-content" -mindepth 2 -maxdepth 2 -name shader-pack | head -1)
named=$(python3 -c 'import os, sys
s = os.stat(sys.argv[1])
print("%d-%d.%d-%d" % (s.st_size, s.st_mtime_ns // 10**9, s.st_mtime_ns % 10**9, s.st_ino))' "$build/content/write_shader_pack")
[ -n "$shader_kept" ] && [ "$(cat "$shader_kept/writer" 2>/dev/null)" = "$named" ] ||
  fail "the shader writer's kept output is not named by its writer ($named): $(cat "$shader_kept/writer" 2>/dev/null)"
[ -f "$shader_kept/resource/table" ] && [ -f "$shader_kept/nativePC/shaders" ] && [ ! -e "$shader_kept/nativePC/banks" ] ||
  fail "the shader writer's kept output: $([ -n "$shader_kept" ] && cd "$shader_kept" && find . -type f | sort | tr '\n' ' ')"
[ ! -e "$work/a/shader-pack" ] || fail "the run folder holds the kept shader output"

run_into b || fail "the second run failed: $(cat "$work/b.log")"
whole b "second run"
[ "$(runs)" = 4 ] || fail "the second run wrote again ($(runs) writer runs)"
grep -q "as written for this build" "$work/b.log" || fail "the second run's log: $(cat "$work/b.log")"

# A rebuilt writer (a new time) writes again; only the new copy stays.
touch -d '+1 minute' "$build/content/write_sound_pack"
run_into c || fail "the run after a rebuild failed"
whole c "after a rebuild"
[ "$(runs)" = 8 ] || fail "a rebuilt writer did not write again ($(runs) writer runs)"
[ "$(find "$build/run-content" -mindepth 1 -maxdepth 1 | wc -l)" = 1 ] ||
  fail "kept copies after a rebuild: $(ls -a "$build/run-content")"

# A failing writer fails the run and keeps nothing for the next, which
# writes again and fails again.
writer write_pack 'exit 3'
before=$(runs)
if run_into d; then fail "a failing writer did not fail the run"; fi
[ "$(runs)" = $((before + 4)) ] || fail "the failing run ran $(( $(runs) - before )) writers"
if run_into d2; then fail "the run after a failed write did not fail"; fi
[ "$(runs)" = $((before + 8)) ] || fail "the run after a failed write copied instead of writing"
[ -z "$(find "$build/run-content" -mindepth 1 -maxdepth 1 -name '.writing.*')" ] ||
  fail "a failed write left its folder: $(ls -a "$build/run-content")"

# Two runs started together after a rebuild: one writes, the other waits
# for it and copies (the slow writer gives them time to meet).
writer write_pack 'mkdir -p "$1" && echo archives > "$1/archives"'
writer write_shader_pack 'sleep 1 && mkdir -p "$1" "$2" && echo table > "$1/table" && echo shaders > "$2/shaders"'
before=$(runs)
run_into f1 & first=$!
run_into f2 || fail "the second of two runs at once failed: $(cat "$work/f2.log")"
wait "$first" || fail "the first of two runs at once failed: $(cat "$work/f1.log")"
whole f1 "the first of two at once"
whole f2 "the second of two at once"
[ "$(runs)" = $((before + 4)) ] || fail "two runs at once ran $(( $(runs) - before )) writers, not 4"

# A build folder that cannot keep a copy (here a file where the copies go,
# as permissions do not stop root): the writers write in place.
writer write_pack 'mkdir -p "$1" && echo archives > "$1/archives"'
rm -rf "$build/run-content" && echo x > "$build/run-content"
before=$(runs)
run_into e || fail "the run without a kept copy failed: $(cat "$work/e.log")"
whole e "without a kept copy"
[ "$(runs)" = $((before + 4)) ] || fail "the writers did not write in place"

[ "$failed" = 0 ] && echo "1 passed, 0 failed"
exit "$failed"
