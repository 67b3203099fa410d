# cmake -P script: the built kesto run as a user runs it (under Wine for the Windows build)
# against the simulator: the sample card as JSON in UTF-8, and the exit statuses that only a
# process shows.
# Arguments: KESTO, WINDOWS, WINE_RUN, WINE_PREFIX, SAMPLE_CARD (folder), SCRATCH (folder),
# LIBRARY (the built library), LIBRARY_NAME (the name the loader asks for), READER_NAME;
# EMULATOR, the command that runs a Linux cross build's programs.
set(failures 0)

# kesto ARGS... with KESTO_SIM_CARD set to CARD (empty: the sample card); OUTPUT_FILE, when
# given, receives the standard output. Sets status, out and err.
function(run_kesto card output_file)
  set(command ${EMULATOR} ${KESTO} ${ARGN})
  if(WINDOWS)
    set(command ${WINE_RUN} ${WINE_PREFIX} ${command})
    if(card)
      set(card "Z:${card}")
    endif()
  endif()
  set(env ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD --unset=KESTO_READER_LIBRARY_DIR --unset=LD_LIBRARY_PATH)
  if(card)
    list(APPEND env KESTO_SIM_CARD=${card})
  endif()
  list(APPEND env ${extra_env})  # the caller's NAME=VALUE words
  if(output_file)
    execute_process(COMMAND ${env} ${command} OUTPUT_FILE ${output_file} ERROR_VARIABLE e RESULT_VARIABLE s)
    set(o "")
  else()
    execute_process(COMMAND ${env} ${command} OUTPUT_VARIABLE o ERROR_VARIABLE e RESULT_VARIABLE s)
  endif()
  string(REPLACE "\r\n" "\n" o "${o}")
  string(REPLACE "\r\n" "\n" e "${e}")
  set(status "${s}" PARENT_SCOPE)
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
endfunction()

# expect(WHAT CONDITION...): the condition as if() takes it, naming variables only.
function(expect what)
  list(JOIN ARGN " " condition)
  cmake_language(EVAL CODE "if(${condition})\n set(ok TRUE)\nelse()\n set(ok FALSE)\nendif()")
  if(NOT ok)
    message(SEND_ERROR "${what}\n  status: ${status}\n  out: ${out}\n  err: ${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
# Linux: a private photo folder of its own, so that no other program's files meet its reads, at
# a short path whatever the checkout's (a photo base path holds 250 bytes).
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/short_folder.cmake)
kesto_short_folder(short)
set(ENV{XDG_RUNTIME_DIR} ${short}/runtime)
file(MAKE_DIRECTORY ${short}/runtime)
file(CHMOD ${short}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(MAKE_DIRECTORY ${SCRATCH}/no-reader)
file(GLOB sample_files ${SAMPLE_CARD}/*)
file(COPY ${sample_files} DESTINATION ${SCRATCH}/no-reader)
file(READ ${SAMPLE_CARD}/card.txt card)
string(REGEX REPLACE "\nports *=[^\n]*" "\nports = none" card "${card}")
file(WRITE ${SCRATCH}/no-reader/card.txt "${card}")

# expect_in_out(WHAT TEXT...): each TEXT is in the standard output.
function(expect_in_out what)
  foreach(text IN LISTS ARGN)
    string(FIND "${out}" "${text}" at)
    expect("${what} prints ${text}" NOT at EQUAL -1)
  endforeach()
endfunction()

# The sample card as JSON, the holder's text in UTF-8. Without --photo-dir no photo file is
# kept (the read's folder is gone when kesto exits), and --embed-photo still gives the photo.
file(MAKE_DIRECTORY ${SCRATCH}/read-runtime)
file(CHMOD ${SCRATCH}/read-runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(extra_env XDG_RUNTIME_DIR=${SCRATCH}/read-runtime)
run_kesto("" "" read --json --photo jpg)
expect("read --json exits 0" status EQUAL 0)
expect_in_out("read --json" [["name":"林晓梅"]] [["address":"浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室"]]
              [["id_number":"330106198307120426"]] [["authority":"杭州市公安局西湖分局"]] [["photo_file_name":null]])
run_kesto("" "" read --json --photo jpg --embed-photo)
expect_in_out("read --json --embed-photo" [["photo_base64":"/9j/]])
if(NOT WINDOWS)
  file(GLOB_RECURSE kept LIST_DIRECTORIES true ${SCRATCH}/read-runtime/*)
  set(nothing_kept "${SCRATCH}/read-runtime/KestoIDCardAPI")
  expect("a read without --photo-dir keeps no file" kept STREQUAL nothing_kept)
endif()
file(MAKE_DIRECTORY ${SCRATCH}/kept-photos)
run_kesto("" "" read --json --photo jpg --photo-dir ${SCRATCH}/kept-photos)
string(FIND "${out}" [[.Jpg"]] at)
expect("read --json --photo-dir names the JPEG it keeps" NOT at EQUAL -1 AND EXISTS ${SCRATCH}/kept-photos/tmp.Jpg)
set(extra_env "")

# A card of another type: its type and its own fields, UTF-8 as well.
run_kesto(${SAMPLE_CARD}/foreign-permanent-2017.txt "" read --json --photo none)
expect("read --json of the 2017 foreign card exits 0" status EQUAL 0)
expect_in_out("read --json of the 2017 foreign card" [["card_type":"foreign_permanent_2017"]]
              [["english_name":"HALVORSEN INGRID MARIA"]] [["chinese_name":"英格丽"]] [["nationality":"挪威"]])

# Linux: the private photo folder refused is named with the reason, as a photo folder that
# cannot be used (exit 7), the card still shown.
if(NOT WINDOWS)
  set(runtime ${SCRATCH}/runtime)
  file(MAKE_DIRECTORY ${runtime}/KestoIDCardAPI)
  file(CHMOD ${runtime}/KestoIDCardAPI DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD XDG_RUNTIME_DIR=${runtime}
                          ${EMULATOR} ${KESTO} read --photo jpg
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(FIND "${err}" "kesto read: card read, but photo folder ${runtime}/KestoIDCardAPI: others have access to it (mode 0777" at)
  string(FIND "${out}" "林晓梅" at_card)
  expect("a refused private folder is named with its mode, exit 7" status EQUAL 7 AND at EQUAL 0 AND NOT at_card EQUAL -1)
endif()

run_kesto("" "" find)
set(port_line "1001\n")
expect("find prints the port" status EQUAL 0 AND out STREQUAL port_line)

run_kesto(${SCRATCH}/no-reader/card.txt "" find)
set(nothing "")
expect("find without a reader exits 1" status EQUAL 1 AND out STREQUAL nothing)
string(FIND "${err}" "kesto find: no reader found" at)
expect("find without a reader says so" at EQUAL 0)

# A card file the simulator cannot load: no reader answers, and the message says why.
file(WRITE ${SCRATCH}/broken-card.txt "name = 林晓梅\nno such line\n")
run_kesto(${SCRATCH}/broken-card.txt "" find)
string(FIND "${err}" "kesto find: no reader found on USB ports 1001-1016 or serial ports 1-16 (the simulator's card could not be loaded: " at)
string(FIND "${err}" "broken-card.txt line 2" at_line)
expect("a broken card file is named with its line" status EQUAL 1 AND at EQUAL 0 AND NOT at_line EQUAL -1)

run_kesto("" "" read --photo-type jpg)
expect("an unknown option exits 2" status EQUAL 2)
string(FIND "${err}" "\nusage: kesto read" at)
expect("an unknown option shows the usage line" NOT at EQUAL -1)

if(EXISTS /dev/full)
  run_kesto("" /dev/full find)
  expect("output to a full device exits 8" status EQUAL 8)
endif()

run_kesto("" "" --help)
expect("--help exits 0" status EQUAL 0)

run_kesto("" "" doctor --json)
expect("doctor exits 0 with the simulator" status EQUAL 0)
string(JSON reader_is_simulator ERROR_VARIABLE json_error GET "${out}" modules 1 simulator)
expect("doctor --json tells the simulator" reader_is_simulator STREQUAL "ON")
# doctor --json as a monitoring agent takes it: its status, and the exit status that goes with it
# (0 ok, 1 warning, 2 critical). expect_health(WHAT STATUS EXIT [REASON]): the last run's.
function(expect_health what health exit)
  string(JSON got ERROR_VARIABLE json_error GET "${out}" status)
  string(JSON reasons ERROR_VARIABLE reasons_error GET "${out}" status_reasons)
  set(reason_found TRUE)
  if(ARGN)
    string(FIND "${reasons}" "${ARGN}" at)
    if(at EQUAL -1)
      set(reason_found FALSE)
    endif()
  endif()
  expect("doctor --json, ${what}: status ${health}, exit ${exit}" got STREQUAL health AND status EQUAL exit AND reason_found)
endfunction()
expect_health("a working simulator" ok 0)
string(JSON reader_port ERROR_VARIABLE json_error GET "${out}" reader port)
string(JSON sam_id ERROR_VARIABLE json_error GET "${out}" reader sam_id)
string(JSON bridge_port ERROR_VARIABLE json_error GET "${out}" bridge port)
string(JSON policy ERROR_VARIABLE json_error GET "${out}" bridge policy sources 0)
string(JSON photo_state ERROR_VARIABLE json_error GET "${out}" photo_folder state)
set(named FALSE)
if(reader_port EQUAL 1001 AND sam_id MATCHES "^[0-9A-F]+$" AND bridge_port EQUAL 24010 AND policy MATCHES "bridge\\.json$"
   AND photo_state MATCHES "^(ready|absent)$")
  set(named TRUE)
endif()
expect("doctor --json names the reader's port, its module's ID, the bridge and the photo folder" named)
# A reader that fails: the simulator's reader answering on no port.
run_kesto(${SCRATCH}/no-reader/card.txt "" doctor --json)
expect_health("a reader that answers on no port" critical 2 "no reader answers")
if(NOT WINDOWS)
  # The library's photo folder open to others: reads get no photo, the rest works.
  file(MAKE_DIRECTORY ${SCRATCH}/runtime/KestoIDCardAPI)
  file(CHMOD ${SCRATCH}/runtime/KestoIDCardAPI PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(extra_env XDG_RUNTIME_DIR=${SCRATCH}/runtime)
  run_kesto("" "" doctor --json)
  expect_health("a photo folder others can open" warning 1 "others have access to it")
  string(JSON photo_state ERROR_VARIABLE json_error GET "${out}" photo_folder state)
  expect("doctor --json calls that photo folder refused" photo_state STREQUAL "refused")
  set(extra_env "")
endif()

# kesto copied alone, then with the library but without the reader libraries: help, version
# and doctor still answer, and a command that needs the missing file names it and where it
# was looked for: the library (exit 9), or on Windows the reader library, without which the
# DLL does not load (exit 9); on Linux the library loads without them and finds no reader
# (exit 1).
get_filename_component(kesto_name ${KESTO} NAME)
set(installed_kesto ${KESTO})
foreach(setup alone without-reader)
  file(MAKE_DIRECTORY ${SCRATCH}/${setup})
  file(COPY ${KESTO} DESTINATION ${SCRATCH}/${setup})
  if(setup STREQUAL "without-reader")
    file(COPY_FILE ${LIBRARY} ${SCRATCH}/${setup}/${LIBRARY_NAME})
    if(NOT WINDOWS)
      # The build tree's run path also names the build folder, where the simulator is.
      file(RPATH_SET FILE ${SCRATCH}/${setup}/${LIBRARY_NAME} NEW_RPATH "$ORIGIN")
    endif()
    set(missing ${READER_NAME})
  else()
    set(missing ${LIBRARY_NAME})
  endif()
  set(KESTO ${SCRATCH}/${setup}/${kesto_name})
  run_kesto("" "" --version)
  string(REGEX MATCH "^kesto [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n$" version_line "${out}")
  expect("${setup}: --version exits 0 and prints the version" status EQUAL 0 AND NOT version_line STREQUAL nothing)
  run_kesto("" "" --help)
  expect("${setup}: --help exits 0" status EQUAL 0)
  set(want_status 9)
  if(setup STREQUAL "without-reader" AND NOT WINDOWS)
    set(want_status 1)
  endif()
  run_kesto("" "" find)
  string(FIND "${err}" "kesto find: " at_prefix)
  string(FIND "${err}" "${missing}" at_name)
  string(FIND "${err}" "looked in" at_places)
  expect("${setup}: find exits ${want_status} and names ${missing} and where it was looked for"
         status EQUAL want_status AND at_prefix EQUAL 0 AND NOT at_name EQUAL -1 AND NOT at_places EQUAL -1)
  run_kesto("" "" doctor --json)
  expect_health("${setup}, ${missing} missing" critical 2 "${missing}")
  run_kesto("" "" doctor)
  if(want_status EQUAL 1)
    # Each file it looked for, and each place: the loader's path, the folder beside the
    # library, the variable.
    string(FIND "${out}" "reader library  ${missing} not found; looked in:\n" at_reader)
    string(FIND "${out}" "photo decoder   libWltRS.so not found; looked in:\n" at_decoder)
    string(FIND "${out}" "the system's library folders (ld.so.cache, /lib, /usr/lib)\n" at_loader)
    string(FIND "${out}" "  ${SCRATCH}/${setup}/KestoIDCardAPI/reader\n" at_folder)
    string(FIND "${out}" "  KESTO_READER_LIBRARY_DIR (not set)\n" at_variable)
    expect("${setup}: doctor exits 1 and names the files it looked for and where" status EQUAL 1 AND
           NOT at_reader EQUAL -1 AND NOT at_decoder EQUAL -1 AND NOT at_loader EQUAL -1 AND
           NOT at_folder EQUAL -1 AND NOT at_variable EQUAL -1)
  else()
    string(FIND "${out}" "not loaded: " at)
    string(FIND "${err}" "kesto doctor: " at_prefix)
    string(FIND "${err}" "${missing}" at_name)
    expect("${setup}: doctor prints its report, exits 9 and names ${missing}" NOT at EQUAL -1 AND
           status EQUAL 9 AND at_prefix EQUAL 0 AND NOT at_name EQUAL -1)
  endif()
endforeach()

# Linux: the reader's libraries found in each of the library's places, the earlier place first.
# Each place gets the simulator with a card of its own, whose name tells which one served.
if(NOT WINDOWS)
  set(lib_folder ${SCRATCH}/without-reader)
  set(KESTO ${lib_folder}/${kesto_name})
  get_filename_component(build_bin ${LIBRARY} DIRECTORY)
  function(simulator_in folder holder)
    file(MAKE_DIRECTORY ${folder}/sample-card)
    file(COPY ${build_bin}/libsdtapi.so ${build_bin}/libWltRS.so DESTINATION ${folder})
    file(COPY ${sample_files} DESTINATION ${folder}/sample-card)
    file(READ ${SAMPLE_CARD}/card.txt named)
    string(REGEX REPLACE "\nname *=[^\n]*" "\nname = ${holder}" named "${named}")
    file(WRITE ${folder}/sample-card/card.txt "${named}")
  endfunction()
  simulator_in(${SCRATCH}/on-loader-path 甲)
  simulator_in(${lib_folder}/KestoIDCardAPI/reader 乙)
  simulator_in(${SCRATCH}/named-by-variable 丙)
  set(places "LD_LIBRARY_PATH" "the folder beside the library"
             "KESTO_READER_LIBRARY_DIR, the folder beside the library holding a library without the functions")
  set(holders 甲 乙 丙)
  foreach(i 0 1 2)
    list(GET places ${i} place)
    list(GET holders ${i} holder)
    set(extra_env KESTO_READER_LIBRARY_DIR=${SCRATCH}/named-by-variable)
    if(i EQUAL 0)
      list(APPEND extra_env LD_LIBRARY_PATH=${SCRATCH}/on-loader-path)
    endif()
    if(i EQUAL 2)
      # A library of that name that lacks the reader's functions (the decoder under the reader's
      # name) is passed over for the next place.
      file(COPY_FILE ${build_bin}/libWltRS.so ${lib_folder}/KestoIDCardAPI/reader/libsdtapi.so)
    endif()
    run_kesto("" "" read --json --photo jpg --embed-photo)
    expect_in_out("the reader's libraries from ${place}: read --json" "\"name\":\"${holder}\"" [["photo_base64":"/9j/]])
    expect("the reader's libraries from ${place}: read --json exits 0" status EQUAL 0)
  endforeach()
  # Without the variable's folder, doctor names the file that was there but not taken.
  set(extra_env "")
  run_kesto("" "" doctor)
  string(FIND "${out}" "${lib_folder}/KestoIDCardAPI/reader (libsdtapi.so is there but was not taken: it does not load, or lacks one of its functions)\n" at)
  expect("doctor names a reader library that was there but not taken" status EQUAL 1 AND NOT at EQUAL -1)
  # The reader library without its photo decoder: cards are read, their photos are not.
  file(REMOVE ${lib_folder}/KestoIDCardAPI/reader/libWltRS.so)
  file(COPY_FILE ${build_bin}/libsdtapi.so ${lib_folder}/KestoIDCardAPI/reader/libsdtapi.so)
  run_kesto("" "" doctor --json)
  expect_health("the reader library without the photo decoder" warning 1 "without libWltRS.so no photo is decoded")
  file(REMOVE_RECURSE ${lib_folder}/KestoIDCardAPI)
  # A relative folder in the variable is not looked in: the library changes its current directory.
  set(extra_env KESTO_READER_LIBRARY_DIR=named-by-variable)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD --unset=LD_LIBRARY_PATH ${extra_env}
                  ${EMULATOR} ${KESTO} find WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "KESTO_READER_LIBRARY_DIR (named-by-variable: not an absolute path, not looked in)" at)
  expect("a relative KESTO_READER_LIBRARY_DIR is not looked in, and doctor and find say so" status EQUAL 1 AND NOT at EQUAL -1)
  # A relative folder on the loader's path: the places named are absolute, not relative to
  # whatever folder a read made current.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KESTO_SIM_CARD --unset=KESTO_READER_LIBRARY_DIR LD_LIBRARY_PATH=.
                  ${EMULATOR} ${KESTO} find WORKING_DIRECTORY ${lib_folder} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" " ${lib_folder}/KestoIDCardAPI/reader" at)
  string(FIND "${err}" " ./KestoIDCardAPI/reader" at_relative)
  expect("a library found by a relative LD_LIBRARY_PATH names its reader folder absolute" status EQUAL 1 AND
         NOT at EQUAL -1 AND at_relative EQUAL -1)
  set(extra_env "")
  set(KESTO ${installed_kesto})
endif()
set(KESTO ${installed_kesto})

# Windows: a system whose ANSI code page is not 936 is warned about, with the lossless way out.
if(WINDOWS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINE_RUN_LC_ALL=C.UTF-8 ${WINE_RUN} ${WINE_PREFIX} ${KESTO} doctor
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(FIND "${out}" "not 936: the record's text (Kesto_ReadMsg) loses its Chinese characters" at_warning)
  string(FIND "${out}" "Kesto_ReadBaseMsg" at_route)
  expect("doctor warns of a code page other than 936" status EQUAL 0 AND NOT at_warning EQUAL -1 AND NOT at_route EQUAL -1)
  run_kesto("" "" doctor)
  string(FIND "${out}" "not 936" at_warning)
  expect("doctor does not warn with code page 936" status EQUAL 0 AND at_warning EQUAL -1)
endif()
kesto_remove_short_folder(${short})
