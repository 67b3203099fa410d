# A short run of the bridge's fuzz target leaves nothing in the temporary folder: the photo
# folder it makes there is gone when it ends. On POSIX the temporary folder is one of this
# test's own, given through TMPDIR, and that the program takes it is shown first by a run whose
# temporary folder is a plain file, which must fail as a finding of the target; under Wine it
# is the prefix's, where no new folder of the target's may be left.
# cmake -DPROGRAM=... -DRUNNER=... -DCORPUS=... -DWORK=... -DWINDOWS=0|1 -P leaves_nothing_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# A path of this machine as the program spells it.
function(program_path path out)
  if(WINDOWS)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(run_with_temp temp out)
  program_path("${temp}" temp)
  program_path("${CORPUS}" corpus)
  program_path("${WORK}/crash" crash)
  # Wine's own programs take TMPDIR too: the Windows build is given TMP and TEMP alone.
  if(WINDOWS)
    set(temp_env TMP=${temp} TEMP=${temp})
  else()
    set(temp_env TMPDIR=${temp})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${temp_env}
    ${RUNNER} ${PROGRAM} 2 ${crash} ${corpus}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out} "${status}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

if(WINDOWS)
  # Wine gives a program the prefix's temporary folder whatever TMP says: the names of the
  # target's own there, before and after.
  list(GET RUNNER 1 prefix)
  set(names "${prefix}/drive_c/users/*/Temp/kesto-fuzz-bridge-*" "${prefix}/drive_c/users/*/AppData/Local/Temp/kesto-fuzz-bridge-*")
  file(GLOB before ${names})
  run_with_temp("${WORK}/tmp" status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the target failed (${status}):\n${output}")
  endif()
  file(GLOB left ${names})
  if(before)
    list(REMOVE_ITEM left ${before})
  endif()
else()
  file(WRITE "${WORK}/not-a-folder" "")
  run_with_temp("${WORK}/not-a-folder" status)
  if(status EQUAL 0 OR NOT output MATCHES "fuzz: signal")
    message(FATAL_ERROR "the target did not fail for a plain file as its temporary folder: it does not take the one given\n${output}")
  endif()
  file(MAKE_DIRECTORY "${WORK}/tmp")
  run_with_temp("${WORK}/tmp" status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the target failed (${status}):\n${output}")
  endif()
  file(GLOB left RELATIVE "${WORK}/tmp" "${WORK}/tmp/*" "${WORK}/tmp/.*")
endif()
if(left)
  message(FATAL_ERROR "left in the temporary folder: ${left}\n${output}")
endif()
message(STATUS "nothing left: ${output}")
