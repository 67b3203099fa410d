# cmake -P script: a .NET program (COMMAND, its words separated by ;, <scratch> for the scratch
# folder) under mono against the built library in LIBRARY_DIR and the simulator beside it, in a
# scratch folder of its own that is also the user's private runtime folder and temporary folder.
# Arguments: COMMAND, LIBRARY_DIR, SCRATCH, PROBE (the loader tests' program; may be empty),
# PRELOAD (the sanitizer's run-time; may be empty).
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/runtime ${SCRATCH}/tmp ${SCRATCH}/photos)
file(CHMOD ${SCRATCH}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
string(REPLACE "<scratch>" "${SCRATCH}" command "${COMMAND}")
set(env --unset=KESTO_SIM_CARD --unset=KESTO_SIM_SCRIPT --unset=LD_LIBRARY_PATH LC_ALL=C.UTF-8
  XDG_RUNTIME_DIR=${SCRATCH}/runtime TMPDIR=${SCRATCH}/tmp KESTO_LIBRARY=${LIBRARY_DIR}
  KESTO_TEST_BIN=${LIBRARY_DIR} KESTO_TEST_SCRATCH=${SCRATCH} KESTO_TEST_PROBE=${PROBE})
if(PRELOAD)
  # mono is not built with the sanitizer: its run-time goes first, and mono takes its own
  # segmentation faults (null references); its allocations are no leaks of ours.
  list(APPEND env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${command} WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the .NET run failed (${status})")
endif()
