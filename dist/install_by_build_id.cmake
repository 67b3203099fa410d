# Install-time script: puts KESTO_DEBUG_FILE under <prefix>/lib/debug/.build-id/ by the build
# ID it carries, as xx/yyyy.debug. KESTO_READELF reads the ID.
# readelf complains of a program's debug file, whose interpreter section holds no bytes ("Unable
# to find program interpreter name"): its complaints are shown only when it fails.
execute_process(COMMAND ${KESTO_READELF} -n ${KESTO_DEBUG_FILE} OUTPUT_VARIABLE kesto_notes
  ERROR_VARIABLE kesto_errors RESULT_VARIABLE kesto_rc)
if(NOT kesto_rc EQUAL 0 OR NOT kesto_notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "no build ID in ${KESTO_DEBUG_FILE}: ${kesto_errors}")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${CMAKE_MATCH_1}" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  RENAME "${CMAKE_MATCH_2}.debug" FILES "${KESTO_DEBUG_FILE}")
