# The Windows module's resources: the type library compiled from our IDL by widl, the version
# and the manifest, put into a DLL target as one .rc.
# The type library describes the module's own platform: SYS_WIN32 or SYS_WIN64.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(KESTO_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
  set(KESTO_WIDL_TARGET --win64)
else()
  find_program(KESTO_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
  set(KESTO_WIDL_TARGET --win32)
endif()

# kesto_module_resources(<target> [TYPELIB_UUID <uuid>]): TYPELIB_UUID replaces the type
# library's identifier, for a test build whose type library does not match its exports.
function(kesto_module_resources target)
  cmake_parse_arguments(arg "" "TYPELIB_UUID" "" ${ARGN})
  set(KESTO_REGISTRATION_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(tlb ${dir}/KestoIDCardAPI.tlb)
  set(defines "")
  if(arg_TYPELIB_UUID)
    set(defines "-DKESTO_TYPELIB_UUID=\"${arg_TYPELIB_UUID}\"")
  endif()
  add_custom_command(OUTPUT ${tlb}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KESTO_WIDL} ${KESTO_WIDL_TARGET} -t ${defines} -I ${KESTO_REGISTRATION_DIR}
            -o ${tlb} ${KESTO_REGISTRATION_DIR}/KestoIDCardAPI.idl
    DEPENDS ${KESTO_REGISTRATION_DIR}/KestoIDCardAPI.idl ${KESTO_REGISTRATION_DIR}/typelib_id.h
    COMMENT "Compiling the type library for ${target}"
    VERBATIM)

  set(KESTO_RC_TYPELIB ${tlb})
  set(KESTO_RC_MANIFEST ${KESTO_REGISTRATION_DIR}/KestoIDCardAPI.manifest)
  set(KESTO_RC_VERSION ${PROJECT_VERSION})
  string(REPLACE "." "," KESTO_RC_VERSION_COMMAS ${PROJECT_VERSION})
  set(rc ${dir}/KestoIDCardAPI.rc)
  configure_file(${KESTO_REGISTRATION_DIR}/KestoIDCardAPI.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${tlb};${KESTO_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc} ${tlb})
endfunction()
