# The Debian packages, one per component, split as Debian splits a library: the run-time
# library, its -dev part, the tool, the simulator (never needed by the others) and the debug
# information. Dependencies on system libraries come from dpkg-shlibdeps.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE kestoidcardapi)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KestoIDCardAPI developers <kestoidcardapi@example.org>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)  # debug files need nothing
# kesto and the library are staged in sibling folders, one per package: dpkg-shlibdeps, run
# in each package's folder, finds the library there (its dependency is the component's).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR}
  ${KESTO_DEB_PRIVATE_LIBRARY_DIRS})  # a cross build's libraries no installed package provides
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # Debian's name of the machine the packages are for, not the one that builds them.
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
# CPack's own debug packages would strip again; kesto_install_split has done it.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)

# The run-time and -dev packages of two architectures install side by side: their files
# outside /usr/lib/<multiarch>/ are the same for every architecture.
find_program(KESTO_DPKG_DEB dpkg-deb REQUIRED)
set(CPACK_KESTO_DPKG_DEB ${KESTO_DPKG_DEB})
set(CPACK_KESTO_MULTIARCH_SAME ${KESTO_DEB_RUNTIME} ${KESTO_DEB_DEV})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian_multiarch.cmake)

# The symbols file of the run-time package: each library's exports as its .def lists them (the
# contract the export tables are tested against), at its version script's node, every one
# there since the first release.
set(kesto_symbols_since 1.0.0.1)
set(kesto_symbols "")
foreach(library IN ITEMS "KestoIDCardAPI|${CMAKE_SOURCE_DIR}/src/KestoIDCardAPI"
                         "KestoCardText|${CMAKE_SOURCE_DIR}/src/cards/KestoCardText")
  string(REPLACE "|" ";" library "${library}")
  list(GET library 0 name)
  list(GET library 1 base)
  file(STRINGS ${base}.version node REGEX "^[A-Z_0-9]+ {")
  string(REGEX REPLACE " {.*" "" node "${node}")
  file(STRINGS ${base}.def exports REGEX "^[ \t]+[A-Za-z_]")
  string(APPEND kesto_symbols "lib${name}.so.1 ${KESTO_DEB_RUNTIME} #MINVER#\n"
    "* Build-Depends-Package: ${KESTO_DEB_DEV}\n ${node}@${node} ${kesto_symbols_since}\n")
  foreach(line IN LISTS exports)
    string(REGEX REPLACE "^[ \t]+([A-Za-z_0-9]+).*" "\\1" export "${line}")
    string(APPEND kesto_symbols " ${export}@${node} ${kesto_symbols_since}\n")
  endforeach()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols "${kesto_symbols}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/KestoIDCardAPI.def
  ${CMAKE_SOURCE_DIR}/src/KestoIDCardAPI.version ${CMAKE_SOURCE_DIR}/src/cards/KestoCardText.def
  ${CMAKE_SOURCE_DIR}/src/cards/KestoCardText.version)

set(kesto_about "KestoIDCardAPI gives application programs one flat C interface to desktop
readers of the second-generation resident identity card.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KESTO_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS ${KESTO_DEB_SIMULATOR})
# The loader's cache is refreshed by dpkg's ldconfig trigger; naming postinst and postrm (files
# that do not exist) keeps CPack from writing scripts that call ldconfig themselves.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers
  ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols
  ${CMAKE_CURRENT_BINARY_DIR}/debian/none/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/none/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "C library for identity card readers
${kesto_about}

This package holds the shared libraries. The library loads the reader's
command library (libsdtapi.so) and photo decoder (libWltRS.so) when a
program starts, and answers as if no reader were attached while they are
missing; they come with the reader, or from kestoidcardapi-simulator.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KESTO_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION "C library for identity card readers - development files
${kesto_about}

This package holds the header, the link to the shared library, the
pkg-config and CMake files, the documentation and the examples.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${KESTO_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS ${KESTO_DEB_SIMULATOR})
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
# The package's files in /etc are the administrator's to change: the machine's bridge policy
# (dist/CMakeLists.txt installs it) and the browsers' host manifests.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/tool/conffiles "/etc/kesto/bridge.json
/etc/chromium/native-messaging-hosts/kesto.card_reader.json
/etc/opt/chrome/native-messaging-hosts/kesto.card_reader.json\n")
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/tool/conffiles)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool for identity card readers
${kesto_about}

This package holds kesto, which finds the reader, reads the card as a
table or as JSON, and converts the card's photo, with its browser bridge
(kesto serve) and kesto-native-host, the native messaging host of the Kesto
browser extension, registered for Chromium, Chrome and Firefox.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME ${KESTO_DEB_SIMULATOR})
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated identity card reader for KestoIDCardAPI
${kesto_about}

This package holds stand-ins for the reader's two libraries that serve a
sample card, in a folder off the loader's path: a program uses them only
when started with KESTO_READER_LIBRARY_DIR or LD_LIBRARY_PATH naming that
folder, which kesto-simulator-env gives.")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME ${KESTO_DEB_DEBUG})
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_COMPONENT_DEBUG_DEPENDS runtime)
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug information for KestoIDCardAPI
${kesto_about}

This package holds the debug information of the library, the tool and the
simulator, by build ID where debuggers look for it.")
