# 64-bit RISC-V Linux with Debian 12's own cross compiler, not Debian 13's: gcc 12 and glibc
# 2.36, so the products also run on Debian 12's riscv64 and no compile needs the Debian 13 root.
# libjpeg-turbo, libpng and zlib are Debian 13's sources built for riscv64 (tools/cross-toolchain.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(KESTO_CROSS_ARCH riscv64)
set(CMAKE_LIBRARY_ARCHITECTURE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
set(CMAKE_C_COMPILER riscv64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
# Programs run under Debian 12's qemu-riscv64 on Debian 13's riscv64 C library (see the script).
find_program(KESTO_QEMU qemu-riscv64 REQUIRED)
set(KESTO_QEMU_PREFIX ${KESTO_SYSROOT}/runtime)
