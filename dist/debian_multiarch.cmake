# CPack post-build script: marks the packages named in CPACK_KESTO_MULTIARCH_SAME
# "Multi-Arch: same" (CPack 3.25 writes no such field), so that the run-time and -dev packages of
# two architectures install side by side. Each is unpacked and built again with dpkg-deb, its
# files owned by root as CPack made them.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package "${file_name}")
  list(FIND CPACK_KESTO_MULTIARCH_SAME "${package}" marked)
  if(NOT file_name MATCHES "\\.deb$" OR marked EQUAL -1)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CPACK_KESTO_DPKG_DEB} -R ${deb} ${tree} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${deb}: ${err}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "(^|\n)Multi-Arch: ")
    string(STRIP "${control}" control)  # CPack ends it with an empty line, which would end the stanza
    file(WRITE ${tree}/DEBIAN/control "${control}\nMulti-Arch: same\n")
  endif()
  execute_process(COMMAND ${CPACK_KESTO_DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${deb}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE ${tree})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot build ${deb} again: ${out}${err}")
  endif()
endforeach()
