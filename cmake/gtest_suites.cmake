# The ctest tests of a gtest program. Natively each case is a test of its own (Prefix.Suite.Case).
# Under Wine a program's start costs about a second, so there the cases of one suite share a
# process: one test a suite (Prefix.Suite), whose output still lists every case and its result.
# The cases are listed when the tests run (under the target's emulator), not at build time.
# A suite named ...Child holds the helpers that a case starts as a process of its own (they
# skip when started alone): they are no tests of ctest's.
include(GoogleTest)
set(KESTO_GTEST_HELPERS "-*Child.*")

function(kesto_gtest_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;WORKING_DIRECTORY" "PROPERTIES")
  if(NOT WIN32)
    gtest_discover_tests(${target} TEST_PREFIX ${arg_TEST_PREFIX} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER ${KESTO_GTEST_HELPERS} PROPERTIES ${arg_PROPERTIES})
    return()
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(properties "${arg_PROPERTIES}")
  file(GENERATE OUTPUT ${include_file} CONTENT "
set(program [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
if(NOT EXISTS \"\${list_file}\" OR \"\${program}\" IS_NEWER_THAN \"\${list_file}\")
  include([==[${CMAKE_SOURCE_DIR}/cmake/gtest_suites_list.cmake]==])
  kesto_list_gtest_suites(\"\${program}\" \"\${list_file}\" [==[${arg_TEST_PREFIX}]==]
    [==[${arg_WORKING_DIRECTORY}]==] [==[${emulator}]==] [==[${properties}]==] [==[${KESTO_GTEST_HELPERS}]==])
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
