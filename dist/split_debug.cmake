# kesto_install_split(<target> <destination> <component>): installs the target stripped, with a
# debug link, and its debug information as a file of its own in the component `debug`:
#   Linux    <prefix>/lib/debug/.build-id/xx/yyyy.debug, where gdb looks by the build ID
#            (the Debian layout; with /usr as the prefix gdb needs no setting)
#   Windows  <target>.debug beside the binary, where gdb looks by the debug link
# The build's own binaries keep their debug information; the debug file is taken after each link.
function(kesto_install_split target destination component)
  set(debug ${CMAKE_BINARY_DIR}/debug/${target}.debug)
  add_custom_command(OUTPUT ${debug}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    DEPENDS ${target} VERBATIM)
  add_custom_target(${target}_debug_file ALL DEPENDS ${debug})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
    set(strip --strip-all)
  elseif(WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
    set(strip --strip-unneeded)
  else()
    install(TARGETS ${target} LIBRARY DESTINATION ${destination} COMPONENT ${component} NAMELINK_COMPONENT dev)
    set(strip --strip-unneeded)
  endif()
  install(CODE "
    set(kesto_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" ${strip} --remove-section=.comment
      \"--add-gnu-debuglink=${debug}\" \"\${kesto_installed}\" RESULT_VARIABLE kesto_rc)
    if(NOT kesto_rc EQUAL 0)
      message(FATAL_ERROR \"cannot strip \${kesto_installed}\")
    endif()" COMPONENT ${component})

  if(WIN32)
    install(FILES ${debug} DESTINATION ${destination} COMPONENT debug)
  else()
    install(CODE "set(KESTO_DEBUG_FILE \"${debug}\")\nset(KESTO_READELF \"${CMAKE_READELF}\")" COMPONENT debug)
    install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install_by_build_id.cmake COMPONENT debug)
  endif()
endfunction()
