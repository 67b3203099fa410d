#!/usr/bin/env bash
# Installs what building and testing every target needs on Debian 12 (run as root).
# Skips what is already there, so it is cheap to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config file
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine32 wine64 msitools wixl
  g++-aarch64-linux-gnu qemu-user libjpeg62-turbo-dev:arm64 libpng-dev:arm64 libstdc++6:arm64 gdb-multiarch
  g++-riscv64-linux-gnu mmdebstrap  # linux-riscv64, linux-loong64 (tools/cross-toolchain.sh makes the rest); the fresh root the packages are tried on
  googletest
  libjpeg62-turbo-dev libpng-dev
  libcli11-dev nlohmann-json3-dev libboost1.74-dev
  llvm clang lld mold python3  # mold: the Linux presets' linker
  locales
  valgrind libclang-rt-14-dev libbenchmark-dev libssl-dev
  dpkg-dev fakeroot lintian systemd curl
  systemd-container  # package_nspawn_unit boots the fresh root with systemd-nspawn
  man-db  # package_deb renders the manual pages
  python3-build python3-pytest python3-venv python3-setuptools python3-wheel
  mono-mcs mono-runtime libmono-i18n-cjk4.0-cil mono-devel nunit-console libnunit-cil-dev  # mono-devel: the reference assemblies
  chromium firefox-esr fonts-wqy-zenhei
  openjdk-17-jdk-headless libjna-java junit5 openjdk-17-jre-headless:arm64
)
# The browser tests drive chromium through npm's puppeteer-core; a machine with its own Node.js keeps it.
command -v npm >/dev/null || packages+=(nodejs npm)

added=0
for arch in i386 arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    added=1
  fi
done
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ] || [ "$added" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  [ ${#need[@]} -eq 0 ] || apt-get install -y -q "${need[@]}"
fi

# JNA's native part for the arm64 JVM that runs the linux-arm64 Java tests under qemu:
# libjna-jni:arm64 cannot be installed beside the amd64 one (it is not Multi-Arch: same), so its
# library is unpacked from Debian's package into a folder of its own (java/CMakeLists.txt).
jna_arm64=/usr/local/lib/kesto-test/jna-arm64
if [ ! -e "$jna_arm64/libjnidispatch.system.so" ]; then
  work=$(mktemp -d)
  (cd "$work" && apt-get download -q libjna-jni:arm64 && dpkg-deb -x libjna-jni_*_arm64.deb unpacked)
  install -D -m 644 "$work/unpacked/usr/lib/aarch64-linux-gnu/jni/libjnidispatch.system.so" "$jna_arm64/libjnidispatch.system.so"
  rm -rf "$work"
fi

# Wine creates files with Chinese names only when the GBK locale exists.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.gbk'; then
  localedef -i zh_CN -f GBK zh_CN.GBK
fi
