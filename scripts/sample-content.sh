#!/usr/bin/env bash
# Puts the cabinet's sample content into the current folder: the board's
# firmware image, the shader system's table and package, the common station
# sound banks and the five archives the boot loads.
#
# The writers give the same bytes each time, so their output is kept in the
# build folder, named by the sizes, times and inodes of the writers, their
# libraries in the build and the font files they read, and each run copies
# it: a rebuilt writer writes again. Where the build folder cannot keep it,
# the writers write here directly.
#   sample-content.sh BUILD_DIR IMAGE_VERSION LOG
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1" image_version="$2" log="$3"
writers=(write_firmware write_shader_pack write_sound_pack write_pack)

write_content() {
  "$build/content/write_firmware" --size 4096 --version "$image_version" qd7io.bin &&
    "$build/content/write_shader_pack" resource nativePC &&
    "$build/content/write_sound_pack" nativePC &&
    "$build/content/write_pack" nativePC
}

# The size, time and inode of a writer, as the tests' copies name it
# (tests/support/WrittenOnce.h: identityOf).
writer_identity() {
  local size time inode
  read -r size time inode < <(stat -L -c '%s %.9Y %i' "$1") || return 1
  [[ "$time" == *.* ]] || return 1
  echo "$size-${time%.*}.$((10#${time#*.}))-$inode"
}

# For the kept copy: the same, with the shader writer's output also kept on
# its own beside the identity of the writer, so that the tests of this build
# copy it instead of running that writer again (under the sanitizers it is
# the slowest of them).
write_kept_content() {
  "$build/content/write_firmware" --size 4096 --version "$image_version" qd7io.bin &&
    mkdir -p shader-pack &&
    (cd shader-pack && "$build/content/write_shader_pack" resource nativePC) &&
    cp -R shader-pack/resource shader-pack/nativePC . &&
    { writer_identity "$build/content/write_shader_pack" > shader-pack/writer || rm -f shader-pack/writer; } &&
    "$build/content/write_sound_pack" nativePC &&
    "$build/content/write_pack" nativePC
}

content_key() {
  local w f
  for w in "${writers[@]}"; do
    stat -L -c '%n %s %Y %i' "$build/content/$w" || return 1
    while IFS= read -r f; do
      stat -L -c '%n %s %Y %i' "$f" || return 1
    done < <(ldd "$build/content/$w" 2>/dev/null | sed -n 's/^[^>]*=> \(.*\) (0x[0-9a-f]*)$/\1/p' | grep -F "$build/")
  done
  grep -rhoE '"/usr/share/[^"]+"' "$here/../content" | tr -d '"' | sort -u | while IFS= read -r f; do
    stat -L -c '%n %s %Y %i' "$f" 2>/dev/null || echo "$f missing"
  done
  echo "$image_version"
}

key=$(content_key | md5sum | cut -c1-16) || key=
kept="$build/run-content/$key"
# Runs started together (the test suite's) take turns: the first writes,
# the others wait for it and copy, instead of each writing the same.
if [ -n "$key" ] && { exec {lock_fd}>> "$build/run-content.lock"; } 2>/dev/null; then
  flock "$lock_fd" || true
fi
if [ -n "$key" ] && [ -f "$kept/written" ]; then
  echo "the sample content as written for this build: $kept" > "$log"
elif [ -n "$key" ] && mkdir -p "$build/run-content" 2>/dev/null &&
  tmp=$(mktemp -d "$build/run-content/.writing.XXXXXX" 2>/dev/null); then
  if ! (cd "$tmp" && write_kept_content && touch written) > "$log" 2>&1; then
    rm -rf "$tmp"
    exit 1
  fi
  # A whole copy appears at once; a run that wrote the same beside this one
  # keeps its own.
  mv -T "$tmp" "$kept" 2>/dev/null || rm -rf "$tmp"
  find "$build/run-content" -mindepth 1 -maxdepth 1 ! -name "$key" ! -name '.writing.*' -exec rm -rf {} + 2>/dev/null
  find "$build/run-content" -mindepth 1 -maxdepth 1 -name '.writing.*' -mmin +60 -exec rm -rf {} + 2>/dev/null
else
  write_content > "$log" 2>&1
  exit
fi
cp -R "$kept/qd7io.bin" "$kept/resource" "$kept/nativePC" .
