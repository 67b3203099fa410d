# Sourced by tools/run-tests.sh and tools/run-reliability.sh: linux_suite COMMAND... runs a Linux
# suite with a /tmp of its own (tools/private-tmp), so that it never meets the machine's
# /tmp/temp.jpg, another user's or another suite's, and runs beside the other suites. Where no
# mount namespace can be made (neither root nor unprivileged user namespaces), the suites of the
# machine take turns under one lock, as they share that file; the run says so once.
private_tmp=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/private-tmp
if "$private_tmp" --check; then
  linux_suite() { "$private_tmp" "$@"; }
else
  echo "note: no mount namespace can be made here; the Linux suites share the machine's /tmp and take turns (/tmp/kesto-linux-suite.lock)" >&2
  linux_suite() { flock /tmp/kesto-linux-suite.lock "$@"; }
fi
