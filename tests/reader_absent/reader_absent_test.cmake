# cmake -P script: reader_absent, a program linked to the library alone, copied with the
# library into a folder without the reader's libraries. Linux: it starts, and every call gets
# the status of an absent reader (or decoder); then with only the simulator's reader library,
# named by KESTO_READER_LIBRARY_DIR, the card is read without its photo. Windows: the DLL binds
# sdtapi.dll and WltRS.dll at load, so the program does not start at all.
# Arguments: PROGRAM, LIBRARY, LIBRARY_NAME (the name the loader asks for), READER (the
# simulator's reader library), SAMPLE_CARD (folder), SCRATCH, WINDOWS; EMULATOR (words split
# by |), WINE_RUN, WINE_PREFIX.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${SCRATCH})
set(bin ${SCRATCH}/bin)
file(MAKE_DIRECTORY ${bin} ${SCRATCH}/photos)
get_filename_component(program_name ${PROGRAM} NAME)
file(COPY_FILE ${PROGRAM} ${bin}/${program_name})
file(COPY_FILE ${LIBRARY} ${bin}/${LIBRARY_NAME})
set(program ${bin}/${program_name})

function(run what)
  cmake_parse_arguments(arg "" "" "ENV;ARGS" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=KESTO_READER_LIBRARY_DIR
      --unset=KESTO_SIM_CARD --unset=WINEPATH ${arg_ENV} ${EMULATOR} ${program} ${arg_ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

if(WINDOWS)
  set(EMULATOR ${WINE_RUN} ${WINE_PREFIX})
  string(REPLACE "/" "\\" photos "Z:${SCRATCH}/photos")
  run("without the reader's DLLs" ARGS none ${photos})
  if(status EQUAL 0 OR out MATCHES "unexpected results")
    message(FATAL_ERROR "the program started without sdtapi.dll and WltRS.dll (status ${status}):\n${out}\n${err}")
  endif()
  # With them beside it, the same program starts: what kept it from starting was their absence.
  get_filename_component(build_bin ${READER} DIRECTORY)
  file(COPY ${READER} ${build_bin}/WltRS.dll DESTINATION ${bin})
  run("with the reader's DLLs" ARGS decoder ${photos})
  if(NOT out MATCHES "decoder: [0-9]+ unexpected results")  # its last line, whatever it found
    message(FATAL_ERROR "the program did not start with sdtapi.dll and WltRS.dll beside it (status ${status}):\n${out}\n${err}")
  endif()
  return()
endif()

# The build tree's run paths also name the build folder, where the simulator is.
file(RPATH_SET FILE ${bin}/${LIBRARY_NAME} NEW_RPATH "$ORIGIN")
file(RPATH_SET FILE ${program} NEW_RPATH "$ORIGIN")

run("neither reader library" ARGS none ${SCRATCH}/photos)
if(NOT status EQUAL 0 OR NOT out STREQUAL "none: 0 unexpected results\n")
  message(SEND_ERROR "without the reader's libraries (status ${status}):\n${out}\n${err}")
endif()

set(reader_only ${SCRATCH}/reader-only)
file(MAKE_DIRECTORY ${reader_only})
file(COPY ${READER} ${SAMPLE_CARD} DESTINATION ${reader_only})
run("the reader library alone" ENV KESTO_READER_LIBRARY_DIR=${reader_only} ARGS decoder ${SCRATCH}/photos)
if(NOT status EQUAL 0 OR NOT out STREQUAL "decoder: 0 unexpected results\n")
  message(SEND_ERROR "with the reader library but no decoder (status ${status}):\n${out}\n${err}")
endif()
# The compressed photo is written as a read writes it before decoding; no picture follows it.
file(GLOB photos RELATIVE ${SCRATCH}/photos ${SCRATCH}/photos/*)
if(NOT photos STREQUAL "tmp.WLT")
  message(SEND_ERROR "the photo folder after a read without a decoder holds: ${photos}")
endif()
