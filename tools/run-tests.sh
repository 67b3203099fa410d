#!/usr/bin/env bash
# Builds both targets and runs every test: natively on Linux, under Wine for Windows.
# Exits non-zero when any test of either target fails.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for preset in linux win32; do
  if ! tools/build.sh "$preset"; then
    echo "build of $preset failed" >&2
    status=1
    continue
  fi
  ctest --preset "$preset" --output-on-failure -j 4 || status=1
done
exit $status
