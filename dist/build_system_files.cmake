# The pkg-config files and the CMake package (KestoIDCardAPIConfig.cmake, its version file, the
# imported targets KestoIDCardAPI::KestoIDCardAPI and, on Linux, KestoIDCardAPI::KestoCardText).
# They find the rest of the tree relative to themselves, so the same files serve /usr, the
# tar.gz and the ZIP wherever it is unpacked.
include(CMakePackageConfigHelpers)

set(kesto_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(kesto_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KestoIDCardAPI)
file(RELATIVE_PATH KESTO_PC_TO_PREFIX /${kesto_pc_dir} /)
file(RELATIVE_PATH KESTO_CMAKE_TO_PREFIX /${kesto_cmake_dir} /)
string(REGEX REPLACE "/$" "" KESTO_PC_TO_PREFIX "${KESTO_PC_TO_PREFIX}")
string(REGEX REPLACE "/$" "" KESTO_CMAKE_TO_PREFIX "${KESTO_CMAKE_TO_PREFIX}")

# KestoIDCardAPI.pc, and on Linux KestoCardText.pc beside it (on Windows KestoCardText.dll has
# no import library: it is loaded at run time).
set(KESTO_PC_LIBS "-L\${libdir} -lKestoIDCardAPI")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/KestoIDCardAPI.pc.in ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPI.pc @ONLY)
set(kesto_pc_files ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPI.pc)
if(NOT WIN32)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/KestoCardText.pc.in ${CMAKE_CURRENT_BINARY_DIR}/KestoCardText.pc @ONLY)
  list(APPEND kesto_pc_files ${CMAKE_CURRENT_BINARY_DIR}/KestoCardText.pc)
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/KestoIDCardAPIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)  # it also refuses a program of another bitness

install(FILES ${kesto_pc_files} DESTINATION ${kesto_pc_dir} COMPONENT dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KestoIDCardAPIConfigVersion.cmake
  DESTINATION ${kesto_cmake_dir} COMPONENT dev)
