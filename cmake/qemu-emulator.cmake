# Programs of a Linux cross build run under qemu-user through tools/qemu-run, which says which
# C library they get and why. The cross toolchain's libstdc++ has no multiarch package here:
# the folder emulator-libs holds only a link to it.
find_program(KESTO_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
  OUTPUT_VARIABLE KESTO_CROSS_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
set(KESTO_EMULATOR_LIBS ${CMAKE_BINARY_DIR}/emulator-libs)
file(MAKE_DIRECTORY ${KESTO_EMULATOR_LIBS})
file(CREATE_LINK ${KESTO_CROSS_LIBSTDCXX} ${KESTO_EMULATOR_LIBS}/libstdc++.so.6 SYMBOLIC)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/qemu-run ${KESTO_QEMU} ${KESTO_EMULATOR_LIBS})
