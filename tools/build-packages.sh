#!/usr/bin/env bash
# Builds every target and its packages: the Debian packages and the tar.gz in
# build/linux/package/, build/linux-arm64/package/, build/linux-loong64/package/ and
# build/linux-riscv64/package/, the ZIPs and MSIs in build/win32/package/ and
# build/win64/package/, and the Python wheel in build/linux/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh linux win32 win64 linux-arm64 linux-loong64 linux-riscv64
for preset in linux linux-arm64 linux-loong64 linux-riscv64; do
  (cd "build/$preset" && cpack -G "TGZ;DEB" >/dev/null)
done
for preset in win32 win64; do
  # External: the MSI (dist/msi/), and CPack's description of it in a .json, of no use here.
  (cd "build/$preset" && cpack -G "ZIP;External" >/dev/null && rm -f package/KestoIDCardAPI-*.json)
done
# The browser extension: the same files zipped for Chromium and, unsigned, for Firefox.
version=$(/usr/bin/python3 -c 'import json; print(json.load(open("clients/extension/manifest.json"))["version"])')
for kind in zip xpi; do
  (cd clients/extension && /usr/bin/python3 -m zipfile -c "../../build/linux/package/kesto-extension-$version.$kind" \
    manifest.json background.js content.js)
done
# Debian's python3-build, offline; a python3 elsewhere on the PATH may lack it.
/usr/bin/python3 -m build --no-isolation --wheel --outdir build/linux/package python >/dev/null
rm -rf python/build python/src/*.egg-info
ls -1 build/linux/package/*.deb build/linux/package/*.tar.gz build/linux/package/*.whl build/linux/package/*.zip build/linux/package/*.xpi \
  build/linux-arm64/package/*.deb build/linux-arm64/package/*.tar.gz build/linux-loong64/package/*.deb \
  build/linux-loong64/package/*.tar.gz build/linux-riscv64/package/*.deb build/linux-riscv64/package/*.tar.gz \
  build/win32/package/*.zip build/win64/package/*.zip \
  build/win32/package/*.msi build/win64/package/*.msi
