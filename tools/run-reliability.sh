#!/usr/bin/env bash
# The reliability checks that CI runs after every test of both targets:
#   1. the whole native suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the end-to-end tests under valgrind's memcheck: any definite leak or invalid access fails;
#   3. a bounded run of each fuzz target (KESTO_FUZZ_SECONDS each, default 20) from its seed
#      corpus in fuzz/corpus/<target>/, as many at once as there are cores; a crash leaves its
#      input in build/linux-fuzz/crashes/;
#   4. the bridge's request target on the Windows build under Wine, as long, with our own
#      mutation driver (no libFuzzer there); a crash leaves its input in build/win32/fuzz-crashes/.
# Exits non-zero when any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTO_JOBS:-$(nproc 2>/dev/null || echo 2)}  # KESTO_JOBS caps the parallel tests
suppressions=$PWD/tools/valgrind.supp  # the loader's own reports
source tools/linux-suite.sh  # linux_suite: with a /tmp of its own, or the machine's lock
fuzz_seconds=${KESTO_FUZZ_SECONDS:-20}
passed=0
failed=0
step_start=$SECONDS
result() {  # result STATUS WHAT [TOOK]: counts it and says how long it took (default: since the last one)
  local took=${3:-$((SECONDS - step_start))}
  step_start=$SECONDS
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1))
    echo "== $2: passed ($took s)"
  else
    failed=$((failed + 1))
    echo "== $2: FAILED ($took s)" >&2
  fi
}

echo "== sanitizers: the native suite with AddressSanitizer and UndefinedBehaviorSanitizer"
if tools/build.sh linux-asan; then
  echo "== build of linux-asan: $((SECONDS - step_start)) s"
  step_start=$SECONDS
  linux_suite ctest --preset linux-asan --output-on-failure -j "$jobs"
  result $? "sanitizers"
else
  result 1 "sanitizers (build)"
fi

echo "== memcheck: the end-to-end tests under valgrind"
if tools/build.sh linux; then
  (
    cd build/linux/bin &&
      linux_suite valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite --errors-for-leak-kinds=definite \
        --track-origins=no --num-callers=30 --quiet --vgdb=no --suppressions="$suppressions" \
        ./kesto_e2e_tests --gtest_brief=1
  )
  result $? "memcheck"
else
  result 1 "memcheck (build)"
fi

echo "== fuzzing: ${fuzz_seconds} s for each target"
if tools/build.sh linux-fuzz; then
  echo "== build of linux-fuzz: $((SECONDS - step_start)) s"
  step_start=$SECONDS
  # Absolute paths: the photo base path target moves the process's current directory.
  crashes=$PWD/build/linux-fuzz/crashes
  mkdir -p "$crashes"
  # One target a core at a time, each for the whole time given, with a /tmp of its own.
  targets=()
  pids=()
  fuzz_start=$SECONDS
  for corpus in "$PWD"/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    work=$PWD/build/linux-fuzz/corpus/$target
    mkdir -p "$work"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    # New inputs go into the build folder; the seeds in the repository stay as they are.
    linux_suite build/linux-fuzz/bin/"fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=60 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$crashes/$target-" "$work" "$corpus" \
      >"build/linux-fuzz/$target.log" 2>&1 &
    targets+=("$target")
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    wait "${pids[$i]}"
    status=$?
    tail -n 12 "build/linux-fuzz/${targets[$i]}.log"
    result $status "fuzz_${targets[$i]}" "$fuzz_seconds"
  done
  echo "== fuzzing, all targets: $((SECONDS - fuzz_start)) s"
else
  result 1 "fuzzing (build)"
fi

echo "== fuzzing under Wine: fuzz_bridge_request.exe, ${fuzz_seconds} s"
if tools/build.sh win32 && cmake --build --preset win32 --target fuzz_bridge_request; then
  mkdir -p build/win32/fuzz-crashes
  (
    cd build/win32/bin &&
      ../../../tools/wine-run "$PWD/../wineprefix" fuzz_bridge_request.exe "$fuzz_seconds" \
        "Z:$(pwd -P | tr / '\\')\\..\\fuzz-crashes\\bridge_request-crash" \
        "Z:$(cd ../../../fuzz/corpus/bridge_request && pwd -P | tr / '\\')"
  )
  result $? "fuzz_bridge_request (Wine)"
else
  result 1 "fuzzing under Wine (build)"
fi

echo "reliability: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
