# The packages as a user gets them: packed, unpacked or installed with dpkg into a root of their
# own, the C example built with the commands of dist/README.md and run against the simulator.
set(test_args -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
    -DPACKAGE=KestoIDCardAPI-${PROJECT_VERSION}-${KESTO_DIST_SYSTEM} -DWINDOWS=${WIN32}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DSIMDIR=${KESTO_SIM_DIR} -DEXAMPLES=${KESTO_EXAMPLES_DIR}
    -DSTEPS=${CMAKE_CURRENT_SOURCE_DIR}/package_test_steps.cmake -DOBJDUMP=${CMAKE_OBJDUMP}
    -DPRELOAD=${KESTO_ASAN_RUNTIME}
    -DJAVA_FILES=${KESTO_JAVA_FILES})
find_program(KESTO_PKG_CONFIG NAMES pkg-config REQUIRED)
# gdb reads both ELF and PE files of its own machine; gdb-multiarch those of a cross build.
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(KESTO_GDB NAMES gdb-multiarch)
else()
  find_program(KESTO_GDB NAMES gdb)
endif()
list(APPEND test_args -DGDB=${KESTO_GDB})
if(WIN32)
  find_program(KESTO_CLANG NAMES clang clang-14 REQUIRED)
  find_program(KESTO_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
  list(APPEND test_args -DWINE_RUN=${CMAKE_SOURCE_DIR}/tools/wine-run -DWINE_PREFIX=${CMAKE_BINARY_DIR}/wineprefix
       -DCLANG=${KESTO_CLANG} -DLLD_LINK=${KESTO_LLD_LINK} -DMSVC_PROBE=${CMAKE_CURRENT_SOURCE_DIR}/msvc_link_probe.c
       -DMINGW_CC=${CMAKE_C_COMPILER} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DPKG_CONFIG=${KESTO_PKG_CONFIG}
       -DMSVC_TARGET=$<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>,x86_64,i686>-pc-windows-msvc)
else()
  # A cross build's programs run under its emulator, and CMake builds the example with its toolchain.
  # Its words joined by '|': a ; in a test's argument would split it into arguments of their own.
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  list(APPEND test_args -DCC=${CMAKE_C_COMPILER} -DPKG_CONFIG=${KESTO_PKG_CONFIG} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
       "-DEMULATOR=${emulator}")
endif()
add_test(NAME package COMMAND ${CMAKE_COMMAND} ${test_args} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/package-test
  -P ${CMAKE_CURRENT_SOURCE_DIR}/package_test.cmake)
# kesto reads with the default photo settings, into the fallback folder the e2e tests use.
set_tests_properties(package PROPERTIES RUN_SERIAL TRUE)

if(NOT WIN32)
  find_program(KESTO_DPKG NAMES dpkg REQUIRED)
  find_program(KESTO_LINTIAN NAMES lintian REQUIRED)
  find_program(KESTO_FAKEROOT NAMES fakeroot REQUIRED)
  set(deb_args "")
  if(NOT CMAKE_CROSSCOMPILING)
    find_program(KESTO_MCS mcs)
    find_program(KESTO_MONO mono)
    if(NOT KESTO_MCS OR NOT KESTO_MONO)
      message(FATAL_ERROR "the package test needs mono-mcs and mono-runtime (tools/setup-debian.sh installs them)")
    endif()
    list(APPEND deb_args -DMCS=${KESTO_MCS} -DMONO=${KESTO_MONO} -DPYTHON_SOURCE=${CMAKE_SOURCE_DIR}/python
      -DVERSION=${PROJECT_VERSION})
  endif()
  # The Java example and the README's snippet, on java/'s JVM (dist/deb_test_java.cmake).
  list(APPEND deb_args -DJAVA_STEPS=${CMAKE_CURRENT_SOURCE_DIR}/deb_test_java.cmake -DJAVAC=${Java_JAVAC_EXECUTABLE}
    "-DJAVA=${KESTO_JAVA_RUN}" "-DJAVA_NATIVE=${KESTO_JAVA_NATIVE}" "-DJAVA_SKIPPED=${KESTO_JAVA_SKIPPED}"
    -DREADME=${CMAKE_SOURCE_DIR}/README.md -DJAR_VERSION=${PROJECT_VERSION})
  add_test(NAME package_deb COMMAND ${CMAKE_COMMAND} ${test_args} ${deb_args} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/deb-test
    -DDPKG=${KESTO_DPKG} -DLINTIAN=${KESTO_LINTIAN} -DFAKEROOT=${KESTO_FAKEROOT}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/deb_test.cmake)
endif()
