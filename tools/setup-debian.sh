#!/usr/bin/env bash
# Installs what building and testing both targets needs on Debian 12 (run as root).
# Skips what is already there, so it is cheap to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix mingw-w64-tools
  wine wine32
  googletest
  libjpeg62-turbo-dev libpng-dev
  libcli11-dev nlohmann-json3-dev
  llvm clang lld python3
  locales
  valgrind libclang-rt-14-dev libbenchmark-dev libssl-dev
)

need=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need=("${packages[@]}")
else
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
fi
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${need[@]}"
fi

# Wine creates files with Chinese names only when the GBK locale exists.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.gbk'; then
  localedef -i zh_CN -f GBK zh_CN.GBK
fi
