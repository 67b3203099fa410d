#!/usr/bin/env bash
# Builds every target and runs all its tests: Linux natively, 32-bit Windows under Wine,
# 64-bit Windows under wine64, Linux arm64, loong64 and riscv64 under qemu.
# Exits non-zero when any test of any target fails.
#
# The builds run one after another, each on every core; a preset's suite starts as soon as its
# build is done, beside the next build. The Linux suites run one after another among themselves
# (they share the machine's fixed files, such as /tmp/temp.jpg); each Windows suite has a
# prefix of its own and runs beside them. Each suite's output is printed whole when it ends.
# KESTO_JOBS caps the tests one suite runs at once (default: the number of cores).
set -uo pipefail
cd "$(dirname "$0")/.."
presets=(linux win32 win64 linux-arm64 linux-loong64 linux-riscv64)
jobs=${KESTO_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=build/test-logs
mkdir -p "$logs"
status=0
suites=()
pids=()

suite() {
  # The Linux suites' lock is the machine's, as /tmp/temp.jpg is: checkouts side by side share it.
  local preset=$1 lock=$logs/$2.lock
  [ "$2" = linux ] && lock=/tmp/kesto-linux-suite.lock
  flock -o "$lock" ctest --preset "$preset" --output-on-failure -j "$jobs" >"$logs/$preset.log" 2>&1
}

for preset in "${presets[@]}"; do
  if ! tools/build.sh "$preset"; then
    echo "build of $preset failed" >&2
    status=1
    continue
  fi
  case $preset in
    win*) suite "$preset" "$preset" & ;;
    *) suite "$preset" linux & ;;
  esac
  suites+=("$preset")
  pids+=($!)
done

for i in "${!suites[@]}"; do
  wait "${pids[$i]}"
  result=$?
  echo "== ctest --preset ${suites[$i]}: $([ $result -eq 0 ] && echo passed || echo FAILED)"
  cat "$logs/${suites[$i]}.log"
  [ $result -eq 0 ] || status=1
done
exit $status
