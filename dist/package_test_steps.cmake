# Steps the package tests share. Every program runs with nothing of the build or the caller's
# search paths in its environment, so that only what a step names is found.

# EMULATOR: what runs a cross build's programs here, its words separated by |.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
# PRELOAD: the sanitizer's run-time of a sanitizer build, which the programs the tests build
# without it (the examples) and the interpreters need loaded first (sanitizer_env, for the steps
# that run them); their own allocations are no leaks of ours, and mono takes its own
# segmentation faults.
set(sanitizer_env "")
if(PRELOAD)
  set(sanitizer_env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0:handle_segv=0)
endif()

# run_step(<what> COMMAND <command...> [ENV <name=value...>] [WINEPATH <folder|folder...>]
#          [WORKING_DIRECTORY <dir>] [OUTPUT <var>] [ERROR <var>] [RESULT <var>]); WINEPATH's
# folders are separated by |, since a list cannot carry the ; that Wine wants. With RESULT
# the exit status is the caller's to judge; without, any but 0 fails the step.
function(run_step what)
  cmake_parse_arguments(arg "" "WORKING_DIRECTORY;OUTPUT;ERROR;RESULT;WINEPATH" "COMMAND;ENV" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${SCRATCH})
  endif()
  if(arg_WINEPATH)
    string(REPLACE "|" ";" winepath "${arg_WINEPATH}")
    set(ENV{WINEPATH} "${winepath}")
  else()
    unset(ENV{WINEPATH})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD --unset=LD_LIBRARY_PATH
      --unset=KESTO_READER_LIBRARY_DIR --unset=PKG_CONFIG_PATH --unset=WINEDLLPATH --unset=CMAKE_PREFIX_PATH ${arg_ENV}
      ${arg_COMMAND}
    WORKING_DIRECTORY ${arg_WORKING_DIRECTORY} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
  if(arg_ERROR)
    set(${arg_ERROR} "${err}" PARENT_SCOPE)
  endif()
  if(arg_RESULT)
    set(${arg_RESULT} "${rc}" PARENT_SCOPE)
  elseif(NOT rc EQUAL 0)
    string(JOIN " " shown ${arg_COMMAND})
    message(SEND_ERROR "${what}: status ${rc}\n  ${shown}\n${out}\n${err}")
  endif()
endfunction()

# pack(<generator> <archive or folder variable>): the packages of this build, made afresh.
function(pack generator)
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  execute_process(COMMAND ${CPACK} -G ${generator} --config ${CONFIG} -B ${SCRATCH}/out
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack -G ${generator} failed:\n${log}")
  endif()
  # A package build that says nothing but what it made: no tool's error, no CMake warning.
  if(log MATCHES "(^|\n)([a-z-]+: Error|CMake Warning|CMake Deprecation Warning)[^\n]*")
    message(SEND_ERROR "cpack -G ${generator} printed: ${CMAKE_MATCH_0}\n${log}")
  endif()
endfunction()

# expect_files(<root> <relative paths...>)
function(expect_files root)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${root}/${file})
      message(SEND_ERROR "the package lacks ${file}")
    endif()
  endforeach()
endfunction()

# expect_stripped(<binaries...>): no debug sections left, and a link to the separate file.
function(expect_stripped)
  foreach(binary IN LISTS ARGN)
    execute_process(COMMAND ${OBJDUMP} -h ${binary} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_info" OR NOT sections MATCHES "\\.gnu_debuglink")
      message(SEND_ERROR "${binary} is not stripped with a debug link:\n${sections}")
    endif()
  endforeach()
endfunction()

# expect_debugger_finds(<library> <debug-file-directory>): gdb reads the line table of an
# export from the separate debug file.
function(expect_debugger_finds library debug_dir)
  if(NOT GDB)
    message(WARNING "gdb is not installed: the debugger's view of the debug files is not checked")
    return()
  endif()
  execute_process(COMMAND ${GDB} -nx -batch -iex "set debug-file-directory ${debug_dir}"
      -ex "info line Kesto_ReadMsg" ${library}
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT out MATCHES "Line [0-9]+ of \"[^\"]*read_message\\.cpp\"")
    message(SEND_ERROR "gdb finds no debug information for ${library} in ${debug_dir}:\n${out}\n${err}")
  endif()
endfunction()

# run_example(<what> <program> <photo folder, as the program sees it> [ENV ...] [WINEPATH ...]
#             [EMULATOR ...] [BEFORE ...]): an example (C, C# or Python) reads the sample card
# and puts its photo there; BEFORE: the program's arguments that come before the folder.
function(run_example what program photo_dir)
  cmake_parse_arguments(arg "" "WINEPATH" "ENV;EMULATOR;BEFORE" ${ARGN})
  run_step("${what}" COMMAND ${arg_EMULATOR} ${program} ${arg_BEFORE} ${photo_dir} ENV ${sanitizer_env} ${arg_ENV}
    WINEPATH "${arg_WINEPATH}" OUTPUT out)
  string(REGEX REPLACE "[/\\\\]" "." photo_pattern "${photo_dir}")
  if(NOT out MATCHES "Name +林晓梅\n.*ID number +330106198307120426\n.*Photo +${photo_pattern}.tmp\\.Jpg\n")
    message(SEND_ERROR "${what}: not the sample card with its photo in ${photo_dir}:\n${out}")
  endif()
endfunction()

# markdown_block(<file> <marker> <language> <var>): the first fenced block of that language after
# the marker text in a Markdown file, as the reader copies it out.
function(markdown_block file marker language out)
  file(READ ${file} text)
  string(FIND "${text}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} has no '${marker}'")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  if(NOT text MATCHES "```${language}\n([^`]*)```")
    message(FATAL_ERROR "${file} has no ${language} block after '${marker}'")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
