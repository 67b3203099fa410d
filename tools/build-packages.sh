#!/usr/bin/env bash
# Builds both targets and their packages: the Debian packages and the tar.gz in
# build/linux/package/, the ZIP in build/win32/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh linux win32
(cd build/linux && cpack -G "TGZ;DEB" >/dev/null)
(cd build/win32 && cpack -G ZIP >/dev/null)
ls -1 build/linux/package/*.deb build/linux/package/*.tar.gz build/win32/package/*.zip
