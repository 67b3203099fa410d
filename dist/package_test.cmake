# cmake -P script: packs the archive (Linux tar.gz, Windows ZIP), unpacks it into a folder of
# its own and uses it as dist/README.md says, with nothing of the build on any search path:
# kesto reads the sample card from the simulator, and the C example is built with each
# documented command and run (under Wine for the ZIP).
# Arguments: see tests.cmake.
include(${STEPS})
if(TOOLCHAIN AND NOT WINDOWS)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(WINDOWS)
  pack(ZIP)
  set(archive ${SCRATCH}/out/${PACKAGE}.zip)
else()
  pack(TGZ)
  set(archive ${SCRATCH}/out/${PACKAGE}.tar.gz)
endif()
file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${SCRATCH}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}")
endif()
set(K ${SCRATCH}/unpacked/${PACKAGE})

set(expected README.md LICENSE include/KestoIDCardAPI.h include/KestoCardText.h ${SIMDIR}/sim_control.h ${SIMDIR}/sample-card/card.txt
    ${SIMDIR}/sample-card/foreign-permanent-2017.txt
    ${SIMDIR}/sample-card/portrait.ppm ${EXAMPLES}/c/read_card.c ${EXAMPLES}/c/CMakeLists.txt
    ${EXAMPLES}/python/read_card.py ${LIBDIR}/pkgconfig/KestoIDCardAPI.pc
    ${LIBDIR}/cmake/KestoIDCardAPI/KestoIDCardAPIConfig.cmake ${LIBDIR}/cmake/KestoIDCardAPI/KestoIDCardAPIConfigVersion.cmake)
if(WINDOWS)
  set(binaries bin/KestoIDCardAPI.dll bin/KestoCardText.dll bin/kesto.exe ${SIMDIR}/sdtapi.dll ${SIMDIR}/WltRS.dll)
  list(APPEND expected docs/api.md docs/README.md docs/CHANGELOG.md lib/KestoIDCardAPI.def
       lib/libKestoIDCardAPI.dll.a lib/KestoIDCardAPI.lib bin/KestoIDCardAPI.debug bin/kesto.debug
       ${SIMDIR}/sdtapi.debug ${SIMDIR}/WltRS.debug)
else()
  set(binaries bin/kesto ${LIBDIR}/libKestoIDCardAPI.so.1 ${LIBDIR}/libKestoCardText.so.1 ${SIMDIR}/libsdtapi.so ${SIMDIR}/libWltRS.so)
  list(APPEND expected ${LIBDIR}/libKestoIDCardAPI.so share/doc/libkestoidcardapi-dev/api.md
       share/doc/libkestoidcardapi1/copyright)
endif()
string(REPLACE "|" ";" java_files "${JAVA_FILES}")  # the jar (dist/java_package.cmake)
expect_files(${K} ${expected} ${binaries} ${java_files})
# The stand-ins live in the simulator's folder only: nowhere could they pass for the reader's own.
file(GLOB_RECURSE stand_ins RELATIVE ${K} ${K}/*sdtapi* ${K}/*WltRS*)
foreach(file IN LISTS stand_ins)
  if(NOT file MATCHES "^${SIMDIR}/")
    message(SEND_ERROR "a reader stand-in outside ${SIMDIR}/: ${file}")
  endif()
endforeach()
list(TRANSFORM binaries PREPEND ${K}/ OUTPUT_VARIABLE installed_binaries)
expect_stripped(${installed_binaries})
if(WINDOWS)
  expect_debugger_finds(${K}/bin/KestoIDCardAPI.dll ${K}/bin)  # by the debug link, beside the DLL
else()
  expect_debugger_finds(${K}/${LIBDIR}/libKestoIDCardAPI.so.1 ${K}/lib/debug)
endif()

function(windows_path unix out)
  string(REPLACE "/" "\\" p "Z:${unix}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${SCRATCH}/photos)

if(WINDOWS)
  windows_path(${K}/bin bin_dir)
  windows_path(${K}/${SIMDIR} sim_dir)
  windows_path(${SCRATCH}/photos photos)
  set(wine ${WINE_RUN} ${WINE_PREFIX})
  run_step("kesto read --json from the ZIP" COMMAND ${wine} ${K}/bin/kesto.exe read --json
    WINEPATH ${sim_dir} OUTPUT out)
  if(NOT out MATCHES [["name":"林晓梅"]])
    message(SEND_ERROR "kesto read --json from the ZIP: ${out}")
  endif()

  # mingw, the documented command, from the unpacked folder; and through pkg-config.
  run_step("mingw gcc" COMMAND ${MINGW_CC} examples/c/read_card.c -I include lib/libKestoIDCardAPI.dll.a
    -o ${SCRATCH}/read_card_gcc.exe WORKING_DIRECTORY ${K})
  run_example("read_card built by mingw gcc" ${SCRATCH}/read_card_gcc.exe ${photos}
    EMULATOR ${wine} WINEPATH "${bin_dir}|${sim_dir}")
  run_step("pkg-config" COMMAND ${PKG_CONFIG} --cflags --libs KestoIDCardAPI
    ENV PKG_CONFIG_PATH=${K}/lib/pkgconfig OUTPUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_step("mingw gcc with pkg-config" COMMAND ${MINGW_CC} ${K}/examples/c/read_card.c ${flags}
    -o ${SCRATCH}/read_card_pc.exe)
  run_example("read_card built with pkg-config" ${SCRATCH}/read_card_pc.exe ${photos}
    EMULATOR ${wine} WINEPATH "${bin_dir}|${sim_dir}")

  # CMake with a mingw toolchain, which takes the mingw import library.
  run_step("cmake configure (mingw)" COMMAND ${CMAKE_COMMAND} -S ${K}/examples/c -B ${SCRATCH}/cmake-mingw -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DKestoIDCardAPI_DIR=${K}/lib/cmake/KestoIDCardAPI)
  run_step("cmake build (mingw)" COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/cmake-mingw)
  run_example("read_card built by CMake (mingw)" ${SCRATCH}/cmake-mingw/read_card.exe ${photos}
    EMULATOR ${wine} WINEPATH "${bin_dir}|${sim_dir}")

  # MSVC: the package's CMake files give an MSVC-style compiler the .lib. With no MSVC run-time
  # here, the program linked against it by clang and lld-link is the probe, which needs none.
  file(WRITE ${SCRATCH}/msvc-config/CMakeLists.txt "cmake_minimum_required(VERSION 3.16)
project(msvc_config NONE)
set(MSVC 1)  # what cl and clang-cl set
find_package(KestoIDCardAPI 1.0 REQUIRED)
get_target_property(implib KestoIDCardAPI::KestoIDCardAPI IMPORTED_IMPLIB)
message(STATUS \"import library: \${implib}\")\n")
  run_step("cmake configure (MSVC-style)" COMMAND ${CMAKE_COMMAND} -S ${SCRATCH}/msvc-config -B ${SCRATCH}/msvc-config/build
    -DCMAKE_PREFIX_PATH=${K} OUTPUT out)
  if(NOT out MATCHES "import library: ([^\n]*)\n" OR NOT CMAKE_MATCH_1 STREQUAL "${K}/lib/KestoIDCardAPI.lib")
    message(SEND_ERROR "the CMake package does not give an MSVC-style compiler lib/KestoIDCardAPI.lib:\n${out}")
  endif()
  run_step("clang, MSVC-style" COMMAND ${CLANG} --target=${MSVC_TARGET} -O1 -c ${MSVC_PROBE} -o ${SCRATCH}/probe.obj)
  run_step("lld-link with lib/KestoIDCardAPI.lib" COMMAND ${LLD_LINK} /nologo /entry:mainCRTStartup /subsystem:console
    /nodefaultlib ${SCRATCH}/probe.obj ${K}/lib/KestoIDCardAPI.lib /out:${SCRATCH}/probe.exe)
  run_step("the program linked against lib/KestoIDCardAPI.lib" COMMAND ${wine} ${SCRATCH}/probe.exe
    WINEPATH "${bin_dir}|${sim_dir}")
else()
  set(sim ${K}/${SIMDIR})
  run_step("kesto read --json from the tar.gz" COMMAND ${EMULATOR} ${K}/bin/kesto read --json
    ENV LD_LIBRARY_PATH=${sim} OUTPUT out)
  if(NOT out MATCHES [["name":"林晓梅"]])
    message(SEND_ERROR "kesto read --json from the tar.gz: ${out}")
  endif()

  # pkg-config, the documented command, in a copy of the examples folder.
  file(COPY ${K}/${EXAMPLES}/c DESTINATION ${SCRATCH}/example)
  set(example ${SCRATCH}/example/c)
  run_step("pkg-config" COMMAND ${PKG_CONFIG} --cflags --libs KestoIDCardAPI
    ENV PKG_CONFIG_PATH=${K}/${LIBDIR}/pkgconfig OUTPUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_step("cc with pkg-config" COMMAND ${CC} read_card.c ${flags} -Wl,-rpath,${K}/${LIBDIR} -o read_card
    WORKING_DIRECTORY ${example})
  run_example("read_card built with pkg-config" ${example}/read_card ${SCRATCH}/photos EMULATOR ${EMULATOR} ENV LD_LIBRARY_PATH=${sim})

  run_step("cmake configure" COMMAND ${CMAKE_COMMAND} -S ${example} -B ${example}/build -G Ninja ${toolchain} -DCMAKE_PREFIX_PATH=${K})
  run_step("cmake build" COMMAND ${CMAKE_COMMAND} --build ${example}/build)
  run_example("read_card built by CMake" ${example}/build/read_card ${SCRATCH}/photos EMULATOR ${EMULATOR} ENV LD_LIBRARY_PATH=${sim})

  # With the reader's libraries where the README puts them for the tar.gz, beside the library,
  # the program starts with no LD_LIBRARY_PATH (the simulator's stand in for a reader's here).
  file(COPY ${sim}/libsdtapi.so ${sim}/libWltRS.so ${sim}/sample-card DESTINATION ${K}/${LIBDIR})
  run_example("read_card with the reader's libraries beside the library" ${example}/read_card ${SCRATCH}/photos EMULATOR ${EMULATOR})
  run_example("read_card built by CMake, reader's libraries beside the library" ${example}/build/read_card ${SCRATCH}/photos EMULATOR ${EMULATOR})
endif()
