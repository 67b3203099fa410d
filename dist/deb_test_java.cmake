# Part of deb_test.cmake, with libkesto-java installed in the root R: the jar where Debian's Java
# libraries lie, the Java example compiled from the package's doc folder and the Java snippet of
# the installed integration guide (docs/integration.md) compiled as its reader would (javac -cp kesto.jar:jna.jar, the root standing in for /),
# each run against the installed library and the simulator.
# Arguments: JAVAC; JAVA (the JVM, after a cross build's emulator, words separated by |),
# JAVA_NATIVE (JNA's native library for a cross build's JVM; may be empty), JAVA_SKIPPED (why
# there is no JVM for the library's machine; empty when there is), JAR_VERSION.
# An Architecture: all package's dependencies are met by packages of the root's native
# architecture, which is this machine's: a cross build's runtime package is native only on its own machine.
set(force "")
if(TOOLCHAIN)
  set(force --force-depends)
endif()
run_step("dpkg -i the Java package" COMMAND ${dpkg} -i ${force} ${deb_libkesto-java})
set(jars ${R}/usr/share/java)
expect_files(${R}/usr share/java/kesto-${JAR_VERSION}.jar share/java/kesto.jar
  share/doc/libkesto-java/README.md share/doc/libkesto-java/examples/ReadCard.java share/doc/libkesto-java/copyright)
file(READ_SYMLINK ${jars}/kesto.jar link)
if(NOT link STREQUAL "kesto-${JAR_VERSION}.jar")
  message(SEND_ERROR "/usr/share/java/kesto.jar links to '${link}', not kesto-${JAR_VERSION}.jar")
endif()
# Debian's JNA is the installed libjna-java, outside the root.
set(class_path ${jars}/kesto.jar:/usr/share/java/jna.jar)

file(COPY ${R}/usr/share/doc/libkesto-java/examples/ReadCard.java DESTINATION ${SCRATCH}/example/java)
# The manifest's Class-Path names jna.jar beside kesto.jar, which lies outside this root: no path warnings.
run_step("javac the Java example" COMMAND ${JAVAC} -Xlint:all,-path -Werror -cp ${class_path} ReadCard.java
  WORKING_DIRECTORY ${SCRATCH}/example/java)

# The integration guide's Java snippet, as the -dev package installs it: its imports on top, the
# rest the body of main.
markdown_block(${R}/usr/share/doc/${dev}/integration.md "\n## Java\n" java snippet)
# Java's semicolons would split CMake's lists: they stand aside as <semicolon> meanwhile.
string(REGEX REPLACE "\n *$" "" snippet "${snippet}")
string(REPLACE ";" "<semicolon>" snippet "${snippet}")
string(REGEX MATCHALL "(^|\n) *import [^\n]*" imports "${snippet}")
string(REGEX REPLACE "(^|\n) *import [^\n]*" "" body "${snippet}")
string(JOIN "" imports ${imports})
set(program "${imports}
public class Snippet {
    public static void main(String[] args) throws Exception {${body}
    }
}
")
string(REPLACE "<semicolon>" ";" program "${program}")
file(WRITE ${SCRATCH}/snippet/Snippet.java "${program}")
run_step("javac the integration guide's Java snippet" COMMAND ${JAVAC} -cp ${class_path} Snippet.java
  WORKING_DIRECTORY ${SCRATCH}/snippet)

if(JAVA_SKIPPED)
  message(STATUS "the Java example and snippet are compiled, their runs skipped: ${JAVA_SKIPPED}")
  return()
endif()
string(REPLACE "|" ";" java "${JAVA}")
if(JAVA_NATIVE)
  list(APPEND java -Djna.nosys=false -Djava.library.path=${JAVA_NATIVE})
endif()
file(MAKE_DIRECTORY ${short}/java-runtime)
file(CHMOD ${short}/java-runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# Java's output is in the locale's encoding; XDG_RUNTIME_DIR gives the fallback photo folder a private place.
set(java_env ${env} LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=${short}/java-runtime)
if(sanitizer_env)
  set(java_env ${java_env} ${sanitizer_env}:allow_user_segv_handler=1)
endif()
run_example("the Java example" ReadCard ${photos} EMULATOR ${java} -cp ${class_path}:${SCRATCH}/example/java
  ENV ${java_env})
run_step("the integration guide's Java snippet" COMMAND ${java} -cp ${class_path}:${SCRATCH}/snippet Snippet
  WORKING_DIRECTORY ${SCRATCH}/snippet ENV ${java_env} OUTPUT out)
if(NOT out MATCHES "^林晓梅 330106198307120426 [1-9][0-9]* placed\n$")
  message(SEND_ERROR "the integration guide's Java snippet printed:\n${out}")
endif()
