# cmake -P script: packs the archive (Linux tar.gz, Windows ZIP), unpacks it into a folder of
# its own and uses it as dist/README.md says, with nothing of the build on any search path:
# kesto reads the sample card from the simulator, and the C example is built with each
# documented command and run (under Wine for the ZIP).
# Arguments: see tests.cmake.
include(${STEPS})
if(CC_LINK_FLAGS)
  list(APPEND CC ${CC_LINK_FLAGS})  # the cross build's flags for a program linked by hand
endif()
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
    ${LIBDIR}/cmake/KestoIDCardAPI/KestoIDCardAPIConfig.cmake ${LIBDIR}/cmake/KestoIDCardAPI/KestoIDCardAPIConfigVersion.cmake
    share/kesto/examples/web/counter.html share/kesto/examples/web/counter.js share/kesto/examples/web/opened-as-file.js
    share/kesto/clients/js/kesto-bridge.js)
if(WINDOWS)
  set(binaries bin/KestoIDCardAPI.dll bin/KestoCardText.dll bin/kesto.exe ${SIMDIR}/sdtapi.dll ${SIMDIR}/WltRS.dll)
  list(APPEND expected docs/api.md docs/integration.md docs/bridge-counter.png docs/README.md docs/CHANGELOG.md lib/KestoIDCardAPI.def
       lib/libKestoIDCardAPI.dll.a lib/KestoIDCardAPI.lib bin/KestoIDCardAPI.debug bin/kesto.debug
       ${SIMDIR}/sdtapi.debug ${SIMDIR}/WltRS.debug
       dotnet/Kesto.IdCard.dll dotnet/Kesto.IdCard.xml docs/dotnet.md)  # the .NET library (dist/dotnet_package.cmake)
else()
  set(binaries bin/kesto ${LIBDIR}/libKestoIDCardAPI.so.1 ${LIBDIR}/libKestoCardText.so.1 ${SIMDIR}/libsdtapi.so ${SIMDIR}/libWltRS.so)
  list(APPEND expected ${LIBDIR}/libKestoIDCardAPI.so share/doc/libkestoidcardapi-dev/api.md
       share/doc/libkestoidcardapi-dev/integration.md share/doc/libkestoidcardapi-dev/bridge-counter.png
       share/doc/libkestoidcardapi1/copyright lib/systemd/user/kesto-serve.service)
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
# The photos at a short path, whatever the checkout's: a photo base path holds 250 bytes.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/short_folder.cmake)
kesto_short_folder(short)
set(photos ${short}/photos)
file(MAKE_DIRECTORY ${photos})

if(WINDOWS)
  windows_path(${K}/bin bin_dir)
  windows_path(${K}/${SIMDIR} sim_dir)
  windows_path(${photos} photos)
  set(wine ${WINE_RUN} ${WINE_PREFIX})
  run_step("kesto read --json from the ZIP" COMMAND ${wine} ${K}/bin/kesto.exe read --json
    WINEPATH ${sim_dir} OUTPUT out)
  if(NOT out MATCHES [["name":"林晓梅"]])
    message(SEND_ERROR "kesto read --json from the ZIP: ${out}")
  endif()

  # The README's lines for this ZIP's machine: mingw's as it stands there (its compiler the
  # toolchain's), run from the unpacked folder; clang's in MSVC mode names a file the ZIP has.
  string(REGEX REPLACE "-pc-windows-msvc$" "" machine "${MSVC_TARGET}")
  file(STRINGS ${K}/README.md mingw_line ENCODING UTF-8 REGEX "^${machine}-w64-mingw32-gcc ")
  file(STRINGS ${K}/README.md clang_line ENCODING UTF-8 REGEX "^clang --target=${MSVC_TARGET} -c ")
  if(NOT mingw_line MATCHES "^[^ ]+ (.*) -o read_card\\.exe$")
    message(FATAL_ERROR "the README has no mingw line for ${machine}: ${mingw_line}")
  endif()
  separate_arguments(mingw_args UNIX_COMMAND "${CMAKE_MATCH_1}")
  if(NOT clang_line MATCHES " -c ([^ ]+) ")
    message(FATAL_ERROR "the README has no clang line for ${MSVC_TARGET}: ${clang_line}")
  endif()
  expect_files(${K} ${CMAKE_MATCH_1})
  run_step("mingw gcc, as the README has it" COMMAND ${MINGW_CC} ${mingw_args} -o ${SCRATCH}/read_card_gcc.exe
    WORKING_DIRECTORY ${K})
  run_example("read_card built by mingw gcc" ${SCRATCH}/read_card_gcc.exe ${photos}
    EMULATOR ${wine} WINEPATH "${bin_dir}|${sim_dir}")
  run_step("pkg-config" COMMAND ${PKG_CONFIG} --cflags --libs KestoIDCardAPI
    ENV PKG_CONFIG_PATH=${K}/lib/pkgconfig OUTPUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_step("mingw gcc with pkg-config" COMMAND ${MINGW_CC} ${K}/examples/c/read_card.c ${flags}
    -o ${SCRATCH}/read_card_pc.exe)
  run_example("read_card built with pkg-config" ${SCRATCH}/read_card_pc.exe ${photos}
    EMULATOR ${wine} WINEPATH "${bin_dir}|${sim_dir}")

  # CMake with the ZIP's own mingw toolchain file, as the README has it: it finds the package
  # and takes the mingw import library.
  run_step("cmake configure (mingw)" COMMAND ${CMAKE_COMMAND} -S ${K}/examples/c -B ${SCRATCH}/cmake-mingw -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${K}/lib/cmake/KestoIDCardAPI/mingw-toolchain.cmake)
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
  run_example("read_card built with pkg-config" ${example}/read_card ${photos} EMULATOR ${EMULATOR} ENV LD_LIBRARY_PATH=${sim})

  run_step("cmake configure" COMMAND ${CMAKE_COMMAND} -S ${example} -B ${example}/build -G Ninja ${toolchain} -DCMAKE_PREFIX_PATH=${K})
  run_step("cmake build" COMMAND ${CMAKE_COMMAND} --build ${example}/build)
  run_example("read_card built by CMake" ${example}/build/read_card ${photos} EMULATOR ${EMULATOR} ENV LD_LIBRARY_PATH=${sim})

  # The README's way to run it, with the simulator named by KESTO_READER_LIBRARY_DIR; and a reader
  # maker's libraries in KestoIDCardAPI/reader beside the library, found with nothing set.
  run_example("read_card, the simulator named by KESTO_READER_LIBRARY_DIR" ${example}/read_card ${photos}
    EMULATOR ${EMULATOR} ENV KESTO_READER_LIBRARY_DIR=${sim})
  set(reader_dir ${K}/${LIBDIR}/KestoIDCardAPI/reader)
  file(COPY ${sim}/libsdtapi.so ${sim}/libWltRS.so ${sim}/sample-card DESTINATION ${reader_dir})
  run_example("read_card, the reader's libraries in KestoIDCardAPI/reader" ${example}/build/read_card ${photos}
    EMULATOR ${EMULATOR})
  file(REMOVE_RECURSE ${reader_dir})

  # With the reader's libraries where the README puts them for the tar.gz, beside the library,
  # the program starts with no LD_LIBRARY_PATH (the simulator's stand in for a reader's here).
  file(COPY ${sim}/libsdtapi.so ${sim}/libWltRS.so ${sim}/sample-card DESTINATION ${K}/${LIBDIR})
  run_example("read_card with the reader's libraries beside the library" ${example}/read_card ${photos} EMULATOR ${EMULATOR})
  run_example("read_card built by CMake, reader's libraries beside the library" ${example}/build/read_card ${photos} EMULATOR ${EMULATOR})
endif()
kesto_remove_short_folder(${short})
