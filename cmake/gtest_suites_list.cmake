# Included by ctest (see gtest_suites.cmake): lists a gtest program's suites and writes one
# add_test a suite into LIST_FILE, each running that suite's cases in one process.
function(kesto_list_gtest_suites program list_file prefix working_directory emulator properties filter)
  execute_process(COMMAND ${emulator} ${program} --gtest_list_tests --gtest_filter=${filter}
    WORKING_DIRECTORY ${working_directory} OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the cases of ${program} failed (${status}):\n${listing}")
  endif()
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  # Each suite runs through tools/wine-gtest, beside tools/wine-run, the emulator's first word.
  set(runner ${emulator})
  list(GET runner 0 wine_run)
  get_filename_component(tools ${wine_run} DIRECTORY)
  list(REMOVE_AT runner 0)
  list(INSERT runner 0 ${tools}/wine-gtest)
  set(script "")
  foreach(line IN LISTS lines)
    # A suite's line starts in the first column ("Suite." or "Instance/Suite.  # TypeParam").
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      set(suite ${CMAKE_MATCH_1})
      string(REPLACE "/" "." name "${suite}")
      string(APPEND script "add_test([==[${prefix}${name}]==] ${runner} [==[${program}]==] "
                           "[==[--gtest_filter=${suite}.*]==] --gtest_brief=0)\n"
                           "set_tests_properties([==[${prefix}${name}]==] PROPERTIES "
                           "WORKING_DIRECTORY [==[${working_directory}]==] ${properties})\n")
    endif()
  endforeach()
  file(WRITE ${list_file} "${script}")
endfunction()
