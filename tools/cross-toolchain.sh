#!/usr/bin/env bash
# Makes, once, what the linux-loong64 and linux-riscv64 presets build with, from Debian's
# packages alone and leaving this machine's Debian 12 as it is, in build/toolchains/:
# - trixie/: a Debian 13 root made with mmdebstrap, holding the loong64 cross compiler and
#   qemu-loongarch64 (Debian 12 has neither that compiler nor a qemu that runs Debian 13's
#   loong64 C library, whose vector instructions came in qemu 8.1), in /src Debian 13's source
#   packages of libjpeg-turbo, libpng, zlib and glibc, in /debs Debian 13's riscv64 C library;
# - ARCH/: those three libraries built from those sources for ARCH (Debian 12 has no package of
#   them for either machine), installed as a prefix (include/, lib/); for loong64 also bin/, the
#   cross tools as programs of this machine that run the root's ones (tools/cross-root-run);
# - ARCH/runtime/: the tree of the C library the tests run on (qemu's -L). A cross toolchain's C
#   library has no character set converters (gconv), and the library needs GBK's: riscv64's
#   tree is Debian 13's riscv64 C library unpacked; loong64, which Debian 13 does not release,
#   has the cross toolchain's with glibc's GBK converter built from Debian's source beside it.
# Each is made whole or not at all: its stamp (trixie.made, ARCH.made), which holds this
# script's SHA-256, is written last; an unfinished one, or one this script's earlier text made,
# is removed and made again. The CMake toolchain files run this script when a stamp differs. Every mount is made in a mount namespace of its own (mmdebstrap's /dev,
# /proc and /sys, cross-root-run's binds), so none outlives its processes, killed or not.
# Usage: cross-toolchain.sh loong64|riscv64
set -euo pipefail
arch=${1:?usage: cross-toolchain.sh loong64|riscv64}
case $arch in
  loong64) machine=loongarch64 ;;
  riscv64) machine=riscv64 ;;
  *) echo "cross-toolchain.sh: no toolchain for $arch" >&2; exit 2 ;;
esac
if [ "$(id -u)" != 0 ]; then
  echo "cross-toolchain.sh: making the $arch toolchain needs root (mmdebstrap, mount namespaces)" >&2
  exit 1
fi
recipe=$(sha256sum "$0" | cut -d ' ' -f 1)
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

made() { [ "$(cat "$1" 2>/dev/null)" = "$recipe" ]; }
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
  # the end. gawk, bison, make and python3 are what glibc's build needs. libpng's source comes
  # from the security suite: the main pool no longer has the version its index names.
  unshare --mount --propagation private mmdebstrap --variant=apt --architectures=amd64,riscv64 \
    --include=g++-13-loongarch64-linux-gnu,libc6-dev-loong64-cross,qemu-user,gawk,bison,make,python3 \
    --dpkgopt='path-exclude=/usr/bin/qemu-*' --dpkgopt='path-include=/usr/bin/qemu-loongarch64' \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --customize-hook='mkdir "$1/src" && chroot "$1" sh -c "cd /src && apt-get source -q -d -o APT::Sandbox::User=root libjpeg-turbo zlib libpng1.6/trixie-security glibc"' \
    --customize-hook='mkdir "$1/debs" && chroot "$1" sh -c "cd /debs && apt-get download -q -o APT::Sandbox::User=root libc6:riscv64 libstdc++6:riscv64 libgcc-s1:riscv64"' \
    trixie "$root" "deb $mirror trixie main" "deb-src $mirror trixie main" \
    "deb-src $security trixie-security main"
}
if ! made "$root.made"; then
  rm -f "$root.made" "$top"/*.made  # the machines' folders are made from the root
  fresh "$root"
  step "debian-13-root" make_root
  echo "$recipe" >"$root.made"
fi

prefix=$top/$arch
! made "$top/$arch.made" || exit 0
rm -f "$top/$arch.made"
fresh "$prefix"
work=$top/work-$arch
fresh "$work"
mkdir -p "$prefix/runtime" "$work"

unpack() {  # a Debian source package of the root's /src, with Debian's patches applied
  local dsc=("$root"/src/"$1"_*.dsc)
  step "unpack-$1" dpkg-source --no-check -x "${dsc[0]}" "$work/$1"
}
in_root() {  # in_root FOLDER COMMAND...: a command of the root, run in FOLDER
  (cd "$1" && shift && "$project/tools/cross-root-run" "$root" "$@")
}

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

  # glibc's GBK converter alone: glibc configured for loong64, then only that module and the
  # note it links, against the cross toolchain's own C library, which make is told to keep.
  unpack glibc
  objects=$work/glibc-objects
  lib=$root/usr/loongarch64-linux-gnu/lib
  mkdir -p "$objects/elf" "$objects/linkobj"
  cp "$lib/libc.so.6" "$objects/libc.so"
  cp "$lib/libc.so.6" "$objects/linkobj/libc.so"
  cp "$lib/libc_nonshared.a" "$objects/libc_nonshared.a"
  cp "$lib/ld-linux-loongarch-lp64d.so.1" "$objects/elf/ld.so"
  kept=(-o "$objects/libc.so" -o "$objects/linkobj/libc.so" -o "$objects/libc_nonshared.a" -o "$objects/elf/ld.so")
  step "loong64-glibc-configure" in_root "$objects" "$work/glibc/configure" --host=loongarch64-linux-gnu \
    --build=x86_64-linux-gnu --prefix=/usr --disable-werror CC=loongarch64-linux-gnu-gcc-13 CXX=loongarch64-linux-gnu-g++-13
  step "loong64-glibc-abi-note" in_root "$work/glibc/csu" make objdir="$objects" subdir=csu "${kept[@]}" "$objects/csu/abi-note.o"
  step "loong64-glibc-gbk" in_root "$work/glibc/iconvdata" make objdir="$objects" subdir=iconvdata "${kept[@]}" \
    "$objects/iconvdata/GBK.so"
  gconv=$prefix/runtime/usr/lib/loongarch64-linux-gnu/gconv  # where Debian's glibc looks
  mkdir -p "$gconv"
  cp "$objects/iconvdata/GBK.so" "$gconv/"
  grep -E '^(alias[[:space:]].*[[:space:]]GBK//$|module[[:space:]].*[[:space:]]GBK[[:space:]]+1$)' \
    "$work/glibc/iconvdata/gconv-modules-extra.conf" >"$gconv/gconv-modules"
  ln -s ../../trixie/usr/loongarch64-linux-gnu/lib "$prefix/runtime/lib"
  ln -s lib "$prefix/runtime/lib64"  # the loader's /lib64/ld-linux-loongarch-lp64d.so.1
else
  for deb in "$root"/debs/*_riscv64.deb; do
    dpkg-deb -x "$deb" "$prefix/runtime"
  done
  ln -s usr/lib "$prefix/runtime/lib"  # the loader's /lib, as a merged-/usr Debian 13 has it
fi

# The image libraries, built with the preset's own toolchain file.
build() {  # build SOURCE CMAKE-ARGS...
  local source=$work/$1
  shift
  KESTO_CROSS_TOOLCHAIN_MAKING=1 cmake -S "$source" -B "$source/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchain-linux-$machine.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" &&
    cmake --build "$source/build" && cmake --install "$source/build"  # step runs it where set -e does not hold
}
unpack zlib
unpack libpng1.6
unpack libjpeg-turbo
# zlib: Debian's tarball leaves out win32/, whose resource file zlib's CMake names.
mkdir -p "$work/zlib/win32"
touch "$work/zlib/win32/zlib1.rc"
step "$arch-zlib" build zlib -DZLIB_BUILD_EXAMPLES=OFF
step "$arch-libpng" build libpng1.6 -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF
step "$arch-libjpeg-turbo" build libjpeg-turbo -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF

# Debian's dependency data of the libraries the products link, where dpkg-shlibdeps looks for it:
# in DEBIAN/ above a private library folder (lib/, and cross-lib/, copies of the cross
# toolchain's C and C++ libraries, not links: dpkg-shlibdeps would find their -cross packages
# through a link; cmake/cross-sysroot.cmake names both folders). The symbols files of Debian's
# packages of the three come from their sources; the shlibs files of the cross toolchain's
# packages name Debian's packages of the machine itself (libc6:ARCH), written without the qualifier.
mkdir -p "$prefix/DEBIAN"
symbols() {  # a source's symbols file with its includes in place
  awk -v dir="$(dirname "$1")" '/^#include "/ { f = dir "/" substr($2, 2, length($2) - 2)
    while ((getline line < f) > 0) print line; close(f); next } { print }' "$1"
}
{
  symbols "$work/libjpeg-turbo/debian/libjpeg62-turbo.symbols"
  symbols "$work/libpng1.6/debian/libpng16-16t64.symbols"
  symbols "$work/zlib/debian/zlib1g.symbols"
} >"$prefix/DEBIAN/symbols"
if [ "$arch" = loong64 ]; then
  cross=$root/usr/loongarch64-linux-gnu/lib
  info=$root/var/lib/dpkg/info
else
  cross=/usr/riscv64-linux-gnu/lib
  info=/var/lib/dpkg/info
fi
for package in libc6 libstdc++6 libgcc-s1; do
  sed "s/:$arch\b//g" "$info/$package-$arch-cross.shlibs"
done >"$prefix/DEBIAN/shlibs"
mkdir "$prefix/cross-lib"
cp -L "$cross"/{libc.so.6,libm.so.6,libstdc++.so.6,libgcc_s.so.1,ld-linux-*.so.1} "$prefix/cross-lib/"

rm -rf "$work"
echo "$recipe" >"$top/$arch.made"
