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
  # A sysroot of our own (loong64, riscv64): cc finds the library's own dependencies there.
  if(KESTO_SYSROOT)
    list(APPEND test_args -DCC_LINK_FLAGS=-Wl,-rpath-link,${KESTO_SYSROOT}/lib)
  endif()
endif()
add_test(NAME package COMMAND ${CMAKE_COMMAND} ${test_args} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/package-test
  -P ${CMAKE_CURRENT_SOURCE_DIR}/package_test.cmake)
# kesto reads with the default photo settings, into the fallback folder the e2e tests use.
set_tests_properties(package PROPERTIES RUN_SERIAL TRUE)

if(NOT WIN32)
  # The bridge's systemd user unit, as systemd's own analysis rates its sandbox.
  find_program(KESTO_SYSTEMD_ANALYZE systemd-analyze)
  add_test(NAME serve_unit_security COMMAND ${CMAKE_COMMAND} -DANALYZE=${KESTO_SYSTEMD_ANALYZE} -DLIMIT=5.0
    -DUNIT=${CMAKE_CURRENT_SOURCE_DIR}/kesto-serve.service -P ${CMAKE_CURRENT_SOURCE_DIR}/unit_security_test.cmake)
  set_tests_properties(serve_unit_security PROPERTIES SKIP_REGULAR_EXPRESSION "is not installed here")

  find_program(KESTO_DPKG NAMES dpkg REQUIRED)
  find_program(KESTO_LINTIAN NAMES lintian REQUIRED)
  find_program(KESTO_FAKEROOT NAMES fakeroot REQUIRED)
  find_program(KESTO_DPKG_GENSYMBOLS NAMES dpkg-gensymbols REQUIRED)
  find_program(KESTO_SYSTEMD_ANALYZE NAMES systemd-analyze REQUIRED)
  set(deb_args -DVERSION=${PROJECT_VERSION} -DDPKG_GENSYMBOLS=${KESTO_DPKG_GENSYMBOLS} -DHARDENED=${KESTO_HARDENED})
  if(NOT CMAKE_CROSSCOMPILING)
    find_program(KESTO_MCS mcs)
    find_program(KESTO_MONO mono)
    if(NOT KESTO_MCS OR NOT KESTO_MONO)
      message(FATAL_ERROR "the package test needs mono-mcs and mono-runtime (tools/setup-debian.sh installs them)")
    endif()
    list(APPEND deb_args -DMCS=${KESTO_MCS} -DMONO=${KESTO_MONO} -DDOTNET_ASSEMBLY=${KESTO_DOTNET_ASSEMBLY}
      -DPYTHON_SOURCE=${CMAKE_SOURCE_DIR}/python)
  endif()
  # The Java example and the integration guide's snippet, on java/'s JVM (dist/deb_test_java.cmake).
  list(APPEND deb_args -DJAVA_STEPS=${CMAKE_CURRENT_SOURCE_DIR}/deb_test_java.cmake -DJAVAC=${Java_JAVAC_EXECUTABLE}
    "-DJAVA=${KESTO_JAVA_RUN}" "-DJAVA_NATIVE=${KESTO_JAVA_NATIVE}" "-DJAVA_SKIPPED=${KESTO_JAVA_SKIPPED}"
    -DJAR_VERSION=${PROJECT_VERSION})
  add_test(NAME package_deb COMMAND ${CMAKE_COMMAND} ${test_args} ${deb_args} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/deb-test
    -DDPKG=${KESTO_DPKG} -DLINTIAN=${KESTO_LINTIAN} -DFAKEROOT=${KESTO_FAKEROOT} -DSYSTEMD_ANALYZE=${KESTO_SYSTEMD_ANALYZE}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/deb_test.cmake)
  # The cross build's packages beside the native build's, both architectures installed at once.
  # tools/run-tests.sh builds the native preset first; without its build the test says so.
  if(CMAKE_CROSSCOMPILING)
    set(KESTO_NATIVE_BUILD ${CMAKE_SOURCE_DIR}/build/linux CACHE PATH
      "The native Linux build, whose packages package_multiarch installs beside this build's")
    set(other_config ${KESTO_NATIVE_BUILD}/CPackConfig.cmake)
    add_test(NAME package_multiarch COMMAND sh -c "test -f \"$1\" || { echo \"skipped: no native build at $1 (cmake --build --preset linux makes it)\"; exit 77; }; shift; exec \"$@\""
      sh ${other_config} ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
      -DOTHER_CONFIG=${other_config} -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/multiarch-test -DDPKG=${KESTO_DPKG}
      -DFAKEROOT=${KESTO_FAKEROOT} -DSTEPS=${CMAKE_CURRENT_SOURCE_DIR}/package_test_steps.cmake -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/multiarch_test.cmake)
    set_tests_properties(package_multiarch PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

# The packages alone on a fresh Debian root (mmdebstrap, as root; skipped otherwise): installed
# with apt, the user unit's command and `kesto serve --demo` run there, the page opened in this
# machine's chromium. The base root is kept in fresh-root/ for the next run.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(KESTO_NODE node)
  add_test(NAME package_fresh_root COMMAND ${CMAKE_COMMAND} -E env CPACK=${CMAKE_CPACK_COMMAND}
    CPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake LIBRARY=$<TARGET_FILE:KestoIDCardAPI>
    SCRATCH=${CMAKE_CURRENT_BINARY_DIR}/fresh-root KESTO_NODE_MODULES=${CMAKE_BINARY_DIR}/node/node_modules
    ${KESTO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/fresh_root_test.mjs)
  set_tests_properties(package_fresh_root PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED bridge_node TIMEOUT 900)
  # The user unit started by a booted systemd (systemd-nspawn --boot of a fresh root with the
  # packages) for a user's session, and read through (as root; skipped otherwise).
  add_test(NAME package_nspawn_unit COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/nspawn_unit_test.sh ${CMAKE_CPACK_COMMAND}
    ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/nspawn-unit)
  set_tests_properties(package_nspawn_unit PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  # The README's quick starts as written, on a fresh root with the packages (tests/docs/).
  add_test(NAME docs_readme_blocks COMMAND ${CMAKE_SOURCE_DIR}/tests/docs/readme_blocks_test.sh ${CMAKE_SOURCE_DIR}/README.md
    ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_SOURCE_DIR}/python ${CMAKE_CURRENT_BINARY_DIR}/readme-blocks)
  set_tests_properties(docs_readme_blocks PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  if(KESTO_ASAN_RUNTIME)
    # The README's lines are a user's, with no sanitizer's run-time to preload: the native build runs them.
    set_tests_properties(docs_readme_blocks PROPERTIES ENVIRONMENT KESTO_SKIP_README_BLOCKS=sanitizer)
  endif()
endif()

# The Group Policy templates name exactly the registry values the bridge reads (policy/templates_test.py).
find_program(KESTO_PYTHON3 NAMES python3 REQUIRED)
add_test(NAME policy_templates COMMAND ${KESTO_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/policy/templates_test.py
  ${CMAKE_CURRENT_SOURCE_DIR}/policy ${CMAKE_SOURCE_DIR}/apps/kesto/policy/machine_policy_win32.cpp)
