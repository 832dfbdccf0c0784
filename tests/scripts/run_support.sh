# What the script tests of make run share (sourced).
#   tag      a name every process of the run inherits in its environment
#   tagged   the processes of the run still there (zombies do not count)
#   start_clean PYTHON COMMAND...   COMMAND in a session of its own with
#            SIGINT, SIGTERM and SIGHUP at their defaults (a test runner may
#            start its children with SIGINT ignored, and they would keep that)
tag="qd7-run-test-$$-$RANDOM"
export QD7_RUN_TEST_TAG="$tag"
tagged() {
  local e p
  for e in /proc/[0-9]*/environ; do
    p=${e#/proc/}
    p=${p%/environ}
    grep -qa "QD7_RUN_TEST_TAG=$tag" "$e" 2>/dev/null || continue
    [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = Z ] && continue
    echo "$p"
  done
}
# The command lines of the processes left, for a failure message.
tagged_commands() {
  local p
  for p in $(tagged); do tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null; echo; done
}
kill_tagged() {
  local p
  for p in $(tagged); do kill -KILL "$p" 2>/dev/null; done
  return 0
}
start_clean() {
  local python="$1"
  shift
  "$python" - "$@" <<'PY' &
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(s, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])
PY
}
