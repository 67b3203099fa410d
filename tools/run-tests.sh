#!/usr/bin/env bash
# Builds every target and runs all its tests: Linux natively, 32-bit Windows under Wine,
# 64-bit Windows under wine64, Linux arm64, loong64 and riscv64 under qemu.
# Exits non-zero when any test of any target fails.
#
# The builds run one after another, each on every core; a preset's suite starts as soon as its
# build is done, beside the next build and the other suites. Each Linux suite runs with a /tmp
# of its own (tools/private-tmp), so the machine's fixed files, such as /tmp/temp.jpg, are never
# touched; where no mount namespace can be made, they take turns under a machine-wide lock.
# Each Windows suite has a prefix of its own, whose wineserver is kept for the whole suite
# (tools/wine-server). Each suite's output is printed whole when it ends.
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

source tools/linux-suite.sh  # linux_suite: a Linux suite's command, with its own /tmp or the lock

suite() {
  local preset=$1 prefix=$PWD/build/$1/wineprefix status start=$SECONDS
  trap 'echo "$((SECONDS - start))" >"$logs/$preset.seconds"' RETURN
  local ctest=(ctest --preset "$preset" --output-on-failure -j "$jobs")
  case $preset in
    win*)
      tools/wine-server start "$prefix" "$PWD/build/$preset/bin/kesto.exe"
      "${ctest[@]}" >"$logs/$preset.log" 2>&1
      status=$?
      tools/wine-server stop "$prefix"
      return $status ;;
    *) linux_suite "${ctest[@]}" >"$logs/$preset.log" 2>&1 ;;
  esac
}

for preset in "${presets[@]}"; do
  start=$SECONDS
  if ! tools/build.sh "$preset"; then
    echo "build of $preset failed" >&2
    status=1
    continue
  fi
  echo "== build of $preset: $((SECONDS - start)) s"
  # win32's MSI test installs win64's package beside its own (and win64's win32's): the win32
  # suite waits for the win64 build, so that neither meets the other's build half made.
  if [ "$preset" = win32 ]; then
    held=win32
    continue
  fi
  for next in ${held:-} "$preset"; do
    suite "$next" &
    suites+=("$next")
    pids+=($!)
  done
  held=
done
if [ -n "${held:-}" ]; then  # win64's build failed: win32's suite alone
  suite "$held" &
  suites+=("$held")
  pids+=($!)
fi

for i in "${!suites[@]}"; do
  wait "${pids[$i]}"
  result=$?
  echo "== ctest --preset ${suites[$i]}: $([ $result -eq 0 ] && echo passed || echo FAILED)," \
    "$(cat "$logs/${suites[$i]}.seconds" 2>/dev/null) s beside the builds"
  cat "$logs/${suites[$i]}.log"
  [ $result -eq 0 ] || status=1
done
exit $status
