# The part of a toolchain file shared by the cross builds whose libraries Debian 12 does not
# package (loong64, riscv64): tools/cross-toolchain.sh makes them once into
# build/toolchains/<arch> (KESTO_SYSROOT), where CMake finds libjpeg-turbo, libpng and zlib;
# the emulated programs find them there too (KESTO_EMULATOR_LIBS, see tools/qemu-run).
# Set before: KESTO_CROSS_ARCH, Debian's name of the machine, and CMAKE_LIBRARY_ARCHITECTURE.
get_filename_component(KESTO_TOOLCHAINS ${CMAKE_CURRENT_LIST_DIR}/../build/toolchains ABSOLUTE)
set(KESTO_SYSROOT ${KESTO_TOOLCHAINS}/${KESTO_CROSS_ARCH})
# The stamp holds the SHA-256 of the script that made the folder. The script builds the
# libraries with this same toolchain file, while the stamp is not yet written.
set(kesto_toolchain_script ${CMAKE_CURRENT_LIST_DIR}/../tools/cross-toolchain.sh)
file(SHA256 ${kesto_toolchain_script} kesto_toolchain_recipe)
set(kesto_toolchain_made "")
if(EXISTS ${KESTO_SYSROOT}.made)
  file(STRINGS ${KESTO_SYSROOT}.made kesto_toolchain_made LIMIT_COUNT 1)
endif()
if(NOT kesto_toolchain_made STREQUAL kesto_toolchain_recipe AND NOT DEFINED ENV{KESTO_CROSS_TOOLCHAIN_MAKING})
  execute_process(COMMAND ${kesto_toolchain_script} ${KESTO_CROSS_ARCH}
    RESULT_VARIABLE kesto_toolchain_made)
  if(NOT kesto_toolchain_made EQUAL 0)
    message(FATAL_ERROR "tools/cross-toolchain.sh ${KESTO_CROSS_ARCH} failed")
  endif()
endif()
# / after it, as linux-arm64 has it: a prefix a project names (an unpacked package) is found where
# it is; this machine's own libraries stay out of reach in /usr/lib/x86_64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH ${KESTO_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(KESTO_EMULATOR_LIBS ${KESTO_SYSROOT}/lib)
# dpkg-shlibdeps finds these libraries, and the cross toolchain's C and C++ libraries, in these
# folders, with Debian's data of their packages in KESTO_SYSROOT/DEBIAN.
set(KESTO_DEB_PRIVATE_LIBRARY_DIRS ${KESTO_SYSROOT}/lib ${KESTO_SYSROOT}/cross-lib)
# A program linked to our library alone: the linker finds the library's own dependencies here.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${KESTO_SYSROOT}/lib")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${KESTO_SYSROOT}/lib")
