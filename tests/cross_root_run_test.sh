#!/usr/bin/env bash
# tools/cross-root-run as this machine would suffer it: its binds are seen inside its own mount
# namespace alone, this machine's package folders stay read-only in the root, and none of the
# binds outlives a program killed with SIGKILL.
# Usage: cross_root_run_test.sh CROSS_ROOT_RUN ROOT
set -uo pipefail
run=$1
root=$(cd "$2" && pwd -P)
project=$(cd "$(dirname "$run")/.." && pwd -P)
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
seen_outside() { grep -q " $root/" /proc/self/mountinfo; }

"$run" "$root" test -f "$project/CMakeLists.txt" || fail "the project is not in the root at its own path"
if "$run" "$root" touch /usr/src/googletest/.written 2>/dev/null; then
  fail "googletest's folder is writable from the root"
  rm -f /usr/src/googletest/.written
fi

"$run" "$root" sleep 300 &
pid=$!
for _ in $(seq 100); do
  [ "$(cat /proc/$pid/comm 2>/dev/null)" = sleep ] && break
  sleep 0.1
done
[ "$(cat /proc/$pid/comm 2>/dev/null)" = sleep ] || fail "the program did not start in the root"
# The chrooted program's mountinfo gives mount points inside the root, as it sees them.
grep -q " $project $project rw," /proc/$pid/mountinfo || fail "the program does not see the project bound in the root"
grep -q " /usr/src/googletest /usr/src/googletest ro," /proc/$pid/mountinfo || fail "googletest's folder is not bound read-only"
seen_outside && fail "a bind is seen outside the program's namespace"
kill -KILL $pid
wait $pid 2>/dev/null
seen_outside && fail "a bind outlived the killed program"
[ $status = 0 ] && echo "cross-root-run: binds seen inside only, package folders read-only, none left after SIGKILL"
exit $status
