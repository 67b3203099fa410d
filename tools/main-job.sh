#!/usr/bin/env bash
# The main job: the built library reads the sample card from the simulated reader, with a
# JPEG photo, and prints every field of the record and the photo's path, natively on Linux
# and under Wine with the Windows DLL.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh linux win32
options=(read --photo jpg --sex word --nation name-zu --born dash --valid-from dash --valid-to dash --long-term)
echo "== Linux: libKestoIDCardAPI.so with the simulated reader"
(cd build/linux/bin && ./kesto "${options[@]}")
echo "== Windows: KestoIDCardAPI.dll under Wine with the simulated reader"
(cd build/win32/bin && ../../../tools/wine-run "$PWD/../wineprefix" kesto.exe "${options[@]}")
