# KestoIDCardAPI.pc and the CMake package (KestoIDCardAPIConfig.cmake, its version file, the
# imported target KestoIDCardAPI::KestoIDCardAPI). Both find the rest of the tree relative to
# themselves, so the same files serve /usr, the tar.gz and the ZIP wherever it is unpacked.
include(CMakePackageConfigHelpers)

set(kesto_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(kesto_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KestoIDCardAPI)
file(RELATIVE_PATH KESTO_PC_TO_PREFIX /${kesto_pc_dir} /)
file(RELATIVE_PATH KESTO_CMAKE_TO_PREFIX /${kesto_cmake_dir} /)
string(REGEX REPLACE "/$" "" KESTO_PC_TO_PREFIX "${KESTO_PC_TO_PREFIX}")
string(REGEX REPLACE "/$" "" KESTO_CMAKE_TO_PREFIX "${KESTO_CMAKE_TO_PREFIX}")

# The library is linked while the reader's libraries it needs at run time are absent (a build
# server has only the runtime and -dev parts): the linker is told to leave the symbols those
# libraries give unresolved; the loader binds them by name when the program starts.
if(WIN32)
  set(KESTO_PC_LIBS "-L\${libdir} -lKestoIDCardAPI")
else()
  set(KESTO_PC_LIBS "-L\${libdir} -lKestoIDCardAPI -Wl,--allow-shlib-undefined")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/KestoIDCardAPI.pc.in ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPI.pc @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/KestoIDCardAPIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)  # it also refuses a program of another bitness

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPI.pc DESTINATION ${kesto_pc_dir} COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfigVersion.cmake
  DESTINATION ${kesto_cmake_dir} COMPONENT dev)
