# The Windows installer: `cpack -G External` makes kesto-<version>-<win32|win64>.msi in
# package/ (make_msi.cmake, from kesto.wxs), with Debian's msitools. Included before CPack.
find_program(KESTO_WIXL NAMES wixl REQUIRED)
find_program(KESTO_WIXL_HEAT NAMES wixl-heat REQUIRED)
find_program(KESTO_MSIBUILD NAMES msibuild REQUIRED)
find_program(KESTO_MSIINFO NAMES msiinfo REQUIRED)

# The CMake components in the MSI, each a ComponentGroup of its name that kesto.wxs puts in a
# feature (the debug files stay in the ZIP).
set(CPACK_KESTO_MSI_COMPONENTS runtime dev tool archive simulator java dotnet)
set(CPACK_KESTO_MSI_FILE_NAME kesto-${PROJECT_VERSION}-${KESTO_DIST_SYSTEM}.msi)
set(CPACK_KESTO_MSI_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_KESTO_MSI_ARCH x64)
else()
  set(CPACK_KESTO_MSI_ARCH x86)
endif()
set(CPACK_KESTO_MSI_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_KESTO_MSI_WIXL ${KESTO_WIXL})
set(CPACK_KESTO_MSI_WIXL_HEAT ${KESTO_WIXL_HEAT})
set(CPACK_KESTO_MSI_MSIBUILD ${KESTO_MSIBUILD})
set(CPACK_KESTO_MSI_MSIINFO ${KESTO_MSIINFO})
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_msi.cmake)

if(BUILD_TESTING)
  # The other Windows build (win64 for win32, win32 for win64), whose package the test installs
  # beside this one when its build is there.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(other_preset win32)
  else()
    set(other_preset win64)
  endif()
  set(KESTO_OTHER_WINDOWS_BUILD ${CMAKE_SOURCE_DIR}/build/${other_preset} CACHE PATH
    "The other Windows build, whose MSI package_msi installs beside this build's")
  add_test(NAME package_msi COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
    -DSTEPS=${CMAKE_CURRENT_LIST_DIR}/../package_test_steps.cmake -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/msi-test
    -DPACKAGE=${CPACK_PACKAGE_FILE_NAME} -DMSI=${CPACK_KESTO_MSI_FILE_NAME} -DVERSION=${PROJECT_VERSION}
    -DARCH=${CPACK_KESTO_MSI_ARCH} -DMSIINFO=${KESTO_MSIINFO} -DOTHER_CONFIG=${KESTO_OTHER_WINDOWS_BUILD}/CPackConfig.cmake
    -DLOCK_FILE=${CMAKE_BINARY_DIR}/../msi-test.lock
    -P ${CMAKE_CURRENT_LIST_DIR}/msi_test.cmake)
  set_tests_properties(package_msi PROPERTIES TIMEOUT 600)
endif()
