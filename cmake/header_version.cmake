# The version is set once, in project(); the public header's KESTO_VERSION_* macros must say
# the same, since programs compare them with the DLL's version resource and the .so's name.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/KestoIDCardAPI.h kesto_version_lines
  REGEX "^#define KESTO_VERSION_(MAJOR|MINOR|PATCH|BUILD|STRING) ")
set(kesto_header_version "")
foreach(part MAJOR MINOR PATCH BUILD)
  string(REGEX MATCH "#define KESTO_VERSION_${part} ([0-9]+)" _ "${kesto_version_lines}")
  list(APPEND kesto_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN kesto_header_version "." kesto_header_version)
string(REGEX MATCH "#define KESTO_VERSION_STRING \"([^\"]*)\"" _ "${kesto_version_lines}")
if(NOT kesto_header_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/KestoIDCardAPI.h gives version ${kesto_header_version} (\"${CMAKE_MATCH_1}\"), "
                      "the project ${PROJECT_VERSION}: set the KESTO_VERSION_* macros to the project's version")
endif()
