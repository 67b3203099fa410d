# What every Debian package carries in /usr/share/doc/<package>/: the licence as a
# machine-readable copyright file, and the package's changelog, compressed as Debian wants it.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE kesto_license_lines)
list(REMOVE_AT kesto_license_lines 0 1 2)  # the title and the holder, which the fields give
set(kesto_license_body "")
foreach(line IN LISTS kesto_license_lines)
  if(line STREQUAL "")
    string(APPEND kesto_license_body " .\n")
  else()
    string(APPEND kesto_license_body " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" kesto_license_body "${kesto_license_body}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" kesto_holder "${KESTO_COPYRIGHT}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KestoIDCardAPI

Files: *
Copyright: ${kesto_holder}
License: MIT
${kesto_license_body}")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian-changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on the Debian changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/debian-changelog.in)

foreach(component runtime dev tool simulator debug)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${KESTO_DOC_${component}} COMPONENT ${component})
endforeach()
