#!/usr/bin/env bash
# make run's sample content written for this build before the tests that
# copy it start (the cabinet runs, and the suites that take its shader
# pack): written here beside other tests instead of inside a cabinet run
# that holds both processors. The content must be whole and kept where
# make run looks for it, with the shader writer's own output beside it.
#   run_content_written.sh BUILD_DIR
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; [ -f "$work/content.log" ] && sed 's/^/  content: /' "$work/content.log" | tail -20; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The board image's version as make run passes it (it is part of the key).
image_version=$(sed -n 's/^image_version="\(.*\)"$/\1/p' "$root/scripts/run-cabinet.sh")
[ -n "$image_version" ] || fail "no image version in scripts/run-cabinet.sh"
(cd "$work" && bash "$root/scripts/sample-content.sh" "$build" "$image_version" "$work/content.log") ||
  fail "the sample content could not be written"
for f in qd7io.bin resource/system/shader/ShaderPackage.mfx nativePC/sa/DX9/package.arc; do
  [ -s "$work/$f" ] || fail "the content has no $f"
done
kept=
for d in "$build"/run-content/*/; do
  [ -f "$d/written" ] && [ -s "$d/shader-pack/writer" ] && kept="$d"
done
[ -n "$kept" ] || fail "no kept copy with the shader writer's output under $build/run-content"
cmp -s "$work/nativePC/sa/DX9/package.arc" "$kept/shader-pack/nativePC/sa/DX9/package.arc" ||
  fail "the kept shader pack is not the one the run folder got"
echo "1 passed, 0 failed"
