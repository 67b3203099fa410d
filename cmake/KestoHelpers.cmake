# Build helpers shared by the product, the simulator and the tests.

# An import library for a stdcall DLL, made with dlltool from a .def whose names carry their
# @N decoration: callers link to _Name@N, the DLL is asked for the undecorated Name. x64 has
# one calling convention and no decoration: there the .def's names go in without their @N.
function(kesto_import_library target def dll)
  set(out ${CMAKE_BINARY_DIR}/lib/lib${target}.a)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(READ ${def} text)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
    set(def ${CMAKE_BINARY_DIR}/lib/${target}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "${text}" @ONLY)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_DLLTOOL} -d ${def} -D ${dll} -l ${out} -k
    DEPENDS ${def} VERBATIM)
  add_custom_target(${target}_implib DEPENDS ${out})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_implib)
  target_link_libraries(${target} INTERFACE ${out})
endfunction()

# The same kind of import library for a DLL of ours whose .def names are undecorated: the
# decorations are read off the archive that holds the exports' code (on x64 there are none).
function(kesto_import_library_from_archive dll_target archive_target def)
  set(out ${CMAKE_BINARY_DIR}/lib/lib$<TARGET_FILE_BASE_NAME:${dll_target}>.dll.a)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(decorated OFF)
  else()
    set(decorated ON)
  endif()
  add_custom_command(TARGET ${dll_target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DDECORATED=${decorated}
            -DDEF=${def} -DARCHIVE=$<TARGET_FILE:${archive_target}>
            -DDLL=$<TARGET_FILE_NAME:${dll_target}> -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/mingw-import-library.cmake
    VERBATIM)
endfunction()

function(kesto_warnings target)
  target_compile_options(${target} PRIVATE ${KESTO_WARNINGS})
endfunction()

# A test program's own code is built without optimisation: it was most of each preset's build
# and none of what is measured. The library and kesto that it tests keep their flags.
function(kesto_unoptimised target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
  # GoogleTest's header, which every file of a test program includes, parsed once a program.
  target_precompile_headers(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)
endfunction()
