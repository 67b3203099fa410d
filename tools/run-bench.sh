#!/usr/bin/env bash
# Builds both targets and runs the benchmarks: Google Benchmark natively on Linux, then the
# timing program under Wine. Extra arguments go to the Linux benchmark program.
# KESTO_BENCH_DIR chooses where the photo files go (default: the system's temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh linux win32
for preset in linux win32; do cmake --build --preset "$preset" --target benchmarks; done  # not in the presets' own build
echo "== load at the start: $(cat /proc/loadavg) ($(nproc) cores)"
echo "== Linux: kesto_bench"
# Twenty repetitions of each benchmark, in random order, each at least 50 ms long.
(cd build/linux/bin && ./kesto_bench --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 "$@")
echo "== Windows under Wine: kesto_timing.exe"
(cd build/win32/bin && ../../../tools/wine-run "$PWD/../wineprefix" kesto_timing.exe)
echo "== kesto's start: kesto --version against a C++ hello (CPU time, 20 rounds of 50 runs)"
python3 bench/start_time.py build/linux/bin 20 50
echo "== the Python package's one-read program against ctypes making the same calls (CPU time, 20 rounds of 20 runs)"
python3 bench/python_read.py build/linux/bin python/src 20 20
echo "== the idle watch against a minimal polling loop: Linux, then Windows under Wine (5 s of waiting x 20)"
bash bench/watch_idle.sh linux 5 20
bash bench/watch_idle.sh win32 5 20
echo "== the browser bridge against the direct read: Linux, then Windows under Wine"
# Its reads' audit trail in the build tree, not the user's.
(cd build/linux/bin && XDG_STATE_HOME="$PWD/../bench-state" ./bridge_bench)
(cd build/win32/bin && ../../../tools/wine-run "$PWD/../wineprefix" bridge_bench.exe)
echo "== a read through the extension and kesto-native-host against one through the bridge: chromium, firefox-esr"
node bench/browser_routes.mjs build/linux 50
echo "== load at the end: $(cat /proc/loadavg)"
