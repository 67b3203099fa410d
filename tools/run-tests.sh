#!/usr/bin/env bash
# Builds every target and runs all its tests: Linux natively, 32-bit Windows under Wine,
# 64-bit Windows under wine64, Linux arm64, loong64 and riscv64 under qemu.
# Exits non-zero when any test of any target fails.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for preset in linux win32 win64 linux-arm64 linux-loong64 linux-riscv64; do
  if ! tools/build.sh "$preset"; then
    echo "build of $preset failed" >&2
    status=1
    continue
  fi
  ctest --preset "$preset" --output-on-failure -j 4 || status=1
done
exit $status
