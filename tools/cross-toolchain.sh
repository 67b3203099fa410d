#!/usr/bin/env bash
# Makes, once, what the linux-loong64 and linux-riscv64 presets build with, from Debian's
# packages alone and leaving this machine's Debian 12 as it is, in build/toolchains/:
# - trixie/: a Debian 13 root made with mmdebstrap, holding the loong64 cross compiler and
#   qemu-loongarch64 (Debian 12 has neither that compiler nor a qemu that runs Debian 13's
#   loong64 C library, whose vector instructions came in qemu 8.1), in /src Debian 13's source
#   packages of libjpeg-turbo, libpng and zlib, in /debs Debian 13's riscv64 C library;
# - ARCH/: those three built from those sources for ARCH (Debian 12 has no package of them for
#   either machine), installed as a prefix (include/, lib/); for loong64 also bin/, the cross
#   tools as programs of this machine that run the root's ones (tools/cross-root-run); for
#   riscv64 also runtime/, Debian 13's riscv64 C library unpacked, which the tests run on: the
#   cross toolchain's C library has no character set converters (gconv), and GBK is one.
# Each is made whole or not at all: its stamp (trixie.made, ARCH.made) is written last, and an
# unfinished one is removed and made again. The CMake toolchain files run this script when a
# stamp is missing. Every mount is made in a mount namespace of its own (mmdebstrap's /dev,
# /proc and /sys, cross-root-run's binds), so none outlives its processes, killed or not.
# Usage: cross-toolchain.sh loong64|riscv64
set -euo pipefail
arch=${1:?usage: cross-toolchain.sh loong64|riscv64}
case $arch in
  loong64) machine=loongarch64 ;;
  riscv64) machine=riscv64 ;;
  *) echo "cross-toolchain.sh: no toolchain for $arch" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
project=$(pwd -P)
top=$project/build/toolchains
mkdir -p "$top/logs"
exec 9>"$top/.lock"
flock 9  # both presets may be configured at once; one makes, the other waits and finds it made

step() {  # step NAME COMMAND...: runs a step into its log, saying how long it took or why it failed
  local name=$1 log=$top/logs/$1.log start=$SECONDS
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "cross-toolchain.sh: $name failed; its log is $log" >&2
    exit 1
  fi
  echo "cross-toolchain.sh: $name ($((SECONDS - start)) s)"
}

fresh() {  # removes an unfinished folder; never one that something is mounted on
  if grep -q " $1[/ ]" /proc/self/mountinfo; then
    echo "cross-toolchain.sh: something is mounted in $1; not removing it" >&2
    exit 1
  fi
  rm -rf "$1"
}

# The Debian mirrors this machine's apt uses (deb.debian.org where it says nothing else).
mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null | awk '$1 !~ /-/ {print $2; exit}')
security=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null | awk '$1 ~ /-security$/ {print $2; exit}')
mirror=${mirror:-http://deb.debian.org/debian/}
security=${security:-http://deb.debian.org/debian-security/}

root=$top/trixie
make_root() {
  # Only qemu-loongarch64 of qemu-user's programs, no documents; apt's lists and cache go at
  # the end. libpng's source comes from the security suite: the main pool no longer has the
  # version its index names.
  unshare --mount --propagation private mmdebstrap --variant=apt --architectures=amd64,riscv64 \
    --include=g++-13-loongarch64-linux-gnu,libc6-dev-loong64-cross,qemu-user \
    --dpkgopt='path-exclude=/usr/bin/qemu-*' --dpkgopt='path-include=/usr/bin/qemu-loongarch64' \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --customize-hook='mkdir "$1/src" && chroot "$1" sh -c "cd /src && apt-get source -q -d -o APT::Sandbox::User=root libjpeg-turbo zlib libpng1.6/trixie-security"' \
    --customize-hook='mkdir "$1/debs" && chroot "$1" sh -c "cd /debs && apt-get download -q -o APT::Sandbox::User=root libc6:riscv64 libstdc++6:riscv64 libgcc-s1:riscv64"' \
    trixie "$root" "deb $mirror trixie main" "deb-src $mirror trixie main" \
    "deb-src $security trixie-security main"
}
if [ ! -e "$root.made" ]; then
  fresh "$root"
  step "debian-13-root" make_root
  touch "$root.made"
fi

prefix=$top/$arch
[ ! -e "$top/$arch.made" ] || exit 0
fresh "$prefix"
work=$top/work-$arch
fresh "$work"
mkdir -p "$prefix" "$work"

if [ "$arch" = loong64 ]; then
  # The root's cross tools, as this machine's programs of the usual names (gcc-13 as gcc).
  mkdir -p "$prefix/bin"
  for tool in "$root"/usr/bin/loongarch64-linux-gnu-*; do
    name=$(basename "$tool")
    cat >"$prefix/bin/${name%-13}" <<EOF
#!/bin/sh
here=\$(dirname "\$0")
exec "\$here/../../../../tools/cross-root-run" "\$here/../../trixie" /usr/bin/$name "\$@"
EOF
    chmod +x "$prefix/bin/${name%-13}"
  done
fi

if [ "$arch" = riscv64 ]; then
  for deb in "$root"/debs/*_riscv64.deb; do
    dpkg-deb -x "$deb" "$prefix/runtime"
  done
  ln -s usr/lib "$prefix/runtime/lib"  # the loader's /lib, as a merged-/usr Debian 13 has it
fi

# Debian's sources with Debian's patches applied; their builds with the preset's own toolchain.
for dsc in "$root"/src/*.dsc; do
  name=$(basename "$dsc" .dsc)
  step "unpack-${name%%_*}" dpkg-source --no-check -x "$dsc" "$work/${name%%_*}"
done
build() {  # build SOURCE CMAKE-ARGS...
  local source=$work/$1
  shift
  KESTO_CROSS_TOOLCHAIN_MAKING=1 cmake -S "$source" -B "$source/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchain-linux-$machine.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" &&
    cmake --build "$source/build" && cmake --install "$source/build"  # step runs it where set -e does not hold
}
# zlib: Debian's tarball leaves out win32/, whose resource file zlib's CMake names.
mkdir -p "$work/zlib/win32"
touch "$work/zlib/win32/zlib1.rc"
step "$arch-zlib" build zlib -DZLIB_BUILD_EXAMPLES=OFF
step "$arch-libpng" build libpng1.6 -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF
step "$arch-libjpeg-turbo" build libjpeg-turbo -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
rm -rf "$work"
touch "$top/$arch.made"
