#!/usr/bin/env bash
# The main job: the built library finds the simulated reader and shows what it found,
# natively on Linux and under Wine with the Windows DLL.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh linux win32
echo "== Linux: libKestoIDCardAPI.so with the simulated reader"
(cd build/linux/bin && ./kesto_demo)
echo "== Windows: KestoIDCardAPI.dll under Wine with the simulated reader"
(cd build/win32/bin && ../../../tools/wine-run "$PWD/../wineprefix" kesto_demo.exe) | iconv -f GBK -t UTF-8
