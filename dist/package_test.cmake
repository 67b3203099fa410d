# cmake -P script: packs the distribution, unpacks it into a folder of its own and runs kesto
# from there against the stand-ins in its simulator/ folder, with nothing of the build on any
# search path. On Windows a program linked against the MSVC import library alone runs too.
# Arguments: CPACK, CONFIG, PACKAGE, SCRATCH, WINDOWS; for Windows WINE_RUN, WINE_PREFIX,
# CLANG, LLD_LINK, MSVC_PROBE, MSVC_TARGET (the probe's target triple); for a Linux cross
# build EMULATOR, the command that runs its programs (unused for Windows).
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${SCRATCH}/out
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
if(WINDOWS)
  set(archive ${SCRATCH}/out/${PACKAGE}.zip)
else()
  set(archive ${SCRATCH}/out/${PACKAGE}.tar.gz)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${SCRATCH}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}")
endif()
set(root ${SCRATCH}/unpacked/${PACKAGE})

set(expected include/KestoIDCardAPI.h include/KestoCardText.h simulator/sim_control.h simulator/sample-card/card.txt
    simulator/sample-card/foreign-permanent-2017.txt
    simulator/sample-card/portrait.ppm docs/api.md docs/README.md examples/c/read_card.c examples/python/read_card.py)
if(WINDOWS)
  list(APPEND expected bin/KestoIDCardAPI.dll bin/KestoCardText.dll bin/kesto.exe lib/KestoIDCardAPI.def lib/libKestoIDCardAPI.dll.a
       lib/KestoIDCardAPI.lib simulator/sdtapi.dll simulator/WltRS.dll)
else()
  list(APPEND expected bin/kesto lib/libKestoIDCardAPI.so.1 lib/libKestoCardText.so.1 simulator/libsdtapi.so simulator/libWltRS.so)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${root}/${file})
    message(SEND_ERROR "the package lacks ${file}")
  endif()
endforeach()
# The stand-ins live in simulator/ only: nowhere could they pass for the reader's own.
file(GLOB_RECURSE stand_ins RELATIVE ${root} ${root}/*sdtapi* ${root}/*WltRS*)
foreach(file IN LISTS stand_ins)
  if(NOT file MATCHES "^simulator/")
    message(SEND_ERROR "a reader stand-in outside simulator/: ${file}")
  endif()
endforeach()

function(windows_path unix out)
  string(REPLACE "/" "\\" p "Z:${unix}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

if(WINDOWS)
  windows_path(${root}/simulator sim_dir)
  set(run ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD --unset=WINEDLLPATH WINEPATH=${sim_dir}
      ${WINE_RUN} ${WINE_PREFIX} ${root}/bin/kesto.exe)
else()
  set(run ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD LD_LIBRARY_PATH=${root}/simulator ${EMULATOR} ${root}/bin/kesto)
endif()
execute_process(COMMAND ${run} read --json WORKING_DIRECTORY ${SCRATCH}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" [["name":"林晓梅"]] at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "kesto read --json from the package: status ${rc}\n${out}\n${err}")
endif()

if(WINDOWS)
  execute_process(COMMAND ${CLANG} --target=${MSVC_TARGET} -O1 -c ${MSVC_PROBE} -o ${SCRATCH}/probe.obj RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND ${LLD_LINK} /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib
      ${SCRATCH}/probe.obj ${root}/lib/KestoIDCardAPI.lib /out:${SCRATCH}/probe.exe RESULT_VARIABLE rc ERROR_VARIABLE err)
  endif()
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "cannot link against lib/KestoIDCardAPI.lib: ${err}")
  else()
    windows_path(${root}/bin bin_dir)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD "WINEPATH=${bin_dir};${sim_dir}"
      ${WINE_RUN} ${WINE_PREFIX} ${SCRATCH}/probe.exe RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "the program linked against lib/KestoIDCardAPI.lib failed: ${rc}")
    endif()
  endif()
endif()
