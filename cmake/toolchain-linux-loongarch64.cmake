# LoongArch (loong64) Linux with Debian 13's cross compiler (gcc 13, glibc 2.41), which Debian
# 12 lacks: it runs in the Debian 13 root build/toolchains/trixie through the programs of
# build/toolchains/loong64/bin (tools/cross-toolchain.sh makes both once, tools/cross-root-run
# runs them); libjpeg-turbo, libpng and zlib are Debian 13's sources built for loong64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR loongarch64)
set(KESTO_CROSS_ARCH loong64)
set(CMAKE_LIBRARY_ARCHITECTURE loongarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
set(KESTO_CROSS_ROOT ${KESTO_TOOLCHAINS}/trixie)
set(CMAKE_C_COMPILER ${KESTO_SYSROOT}/bin/loongarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${KESTO_SYSROOT}/bin/loongarch64-linux-gnu-g++)
# Debian 12's qemu-loongarch64 (7.2) dies on Debian 13's loong64 C library; the root's runs it,
# on that C library with its GBK converter beside it (see the script).
set(KESTO_QEMU ${KESTO_CROSS_ROOT}/usr/bin/qemu-loongarch64)
set(KESTO_QEMU_PREFIX ${KESTO_SYSROOT}/runtime)
