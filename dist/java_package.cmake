# The Java package kesto (java/), component `java`:
#   Linux   share/java/kesto-VERSION.jar and the kesto.jar link to it, as Debian's Java
#           libraries lie; share/doc/libkesto-java/ with its README and the example. The
#           Debian package libkesto-java (Architecture: all) depends on Debian's JNA and the
#           runtime package.
#   Windows java/kesto-VERSION.jar with JNA's jar beside it (Debian's, Apache-2.0 or LGPL-2.1,
#           its copyright file as java/jna.copyright), where the manifest's Class-Path finds it
#           and the loader finds ..\bin\KestoIDCardAPI.dll; docs/java.md, examples/java/.
set(KESTO_DEB_JAVA libkesto-java)
get_filename_component(kesto_jar_link ${KESTO_JAR} DIRECTORY)
set(kesto_jar_link ${kesto_jar_link}/kesto.jar)
if(WIN32)
  set(KESTO_JAVA_FILES "java/kesto-${PROJECT_VERSION}.jar|java/jna.jar|java/jna.copyright")  # for the archive's test
  install(FILES ${KESTO_JAR} DESTINATION java COMPONENT java)
  file(REAL_PATH ${KESTO_JNA_JAR} kesto_jna_file)
  install(FILES ${kesto_jna_file} DESTINATION java RENAME jna.jar COMPONENT java)
  install(FILES /usr/share/doc/libjna-java/copyright DESTINATION java RENAME jna.copyright COMPONENT java)
  install(FILES ${CMAKE_SOURCE_DIR}/java/README.md DESTINATION docs RENAME java.md COMPONENT java)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/java/ReadCard.java DESTINATION examples/java COMPONENT java)
else()
  set(kesto_java_doc ${CMAKE_INSTALL_DATADIR}/doc/${KESTO_DEB_JAVA})
  set(KESTO_JAVA_FILES "share/java/kesto-${PROJECT_VERSION}.jar|share/java/kesto.jar|${kesto_java_doc}/README.md")
  install(FILES ${KESTO_JAR} ${kesto_jar_link} DESTINATION ${CMAKE_INSTALL_DATADIR}/java COMPONENT java)
  install(FILES ${CMAKE_SOURCE_DIR}/java/README.md DESTINATION ${kesto_java_doc} COMPONENT java)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/lintian/libkesto-java DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT java)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/java/ReadCard.java DESTINATION ${kesto_java_doc}/examples COMPONENT java)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${kesto_java_doc} COMPONENT java)

  set(CPACK_DEBIAN_JAVA_PACKAGE_NAME ${KESTO_DEB_JAVA})
  set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_JAVA_PACKAGE_SECTION java)
  set(CPACK_DEBIAN_JAVA_PACKAGE_SHLIBDEPS OFF)  # bytecode only: JNA loads the runtime package's library
  # The jar runs on a JVM: `java` itself must come with the package (libjna-java brings none).
  set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS "libjna-java, default-jre-headless | java11-runtime-headless")
  set(CPACK_COMPONENT_JAVA_DEPENDS runtime)
  set(CPACK_DEBIAN_JAVA_PACKAGE_SUGGESTS ${KESTO_DEB_SIMULATOR})
  set(CPACK_DEBIAN_JAVA_DESCRIPTION "Java library for identity card readers
${kesto_about}

This package holds kesto.jar, the Java package kesto over JNA: a reader,
its reads as immutable cards of every card type with the photo, the card
events of a reader watched, and exceptions with the reader's status.")
endif()
