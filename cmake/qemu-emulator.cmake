# Programs of a Linux cross build run under qemu-user through tools/qemu-run, which says which
# C library they get and why. A toolchain file may name the qemu (KESTO_QEMU), the tree of the
# C library (KESTO_QEMU_PREFIX) and the folder first on the library path (KESTO_EMULATOR_LIBS);
# otherwise (arm64) that is this machine's multiarch libraries, and emulator-libs holds only a
# link to the cross toolchain's libstdc++, which no multiarch package here provides.
if(NOT DEFINED KESTO_QEMU_PREFIX)
  find_program(KESTO_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
  set(KESTO_QEMU_PREFIX /)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
    OUTPUT_VARIABLE KESTO_CROSS_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(KESTO_EMULATOR_LIBS ${CMAKE_BINARY_DIR}/emulator-libs)
  file(MAKE_DIRECTORY ${KESTO_EMULATOR_LIBS})
  file(CREATE_LINK ${KESTO_CROSS_LIBSTDCXX} ${KESTO_EMULATOR_LIBS}/libstdc++.so.6 SYMBOLIC)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/qemu-run ${KESTO_QEMU} ${KESTO_QEMU_PREFIX}
  ${KESTO_EMULATOR_LIBS})
