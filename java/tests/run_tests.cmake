# cmake -P script: the Java package's JUnit tests (JUNIT, TESTS_JAR), or the example (EXAMPLE),
# on JAVA against the built library in LIBRARY_DIR and the simulator beside it, in a scratch
# folder of its own that is also the user's private runtime folder, so that the library's
# fallback photo folder is this run's.
# Arguments: JAVA (the JVM, after the emulator's words for a cross build, separated by |),
# JNA_NATIVE (a folder with JNA's native library of a cross build's machine; may be empty),
# LIBRARY_DIR, CLASS_PATH (the kesto and JNA jars), SCRATCH, PRELOAD (the sanitizer's run-time; may be empty).
string(REPLACE "|" ";" java "${JAVA}")
file(REMOVE_RECURSE ${SCRATCH})
# The runtime, temporary (the tests' photo folders) and photo folders at a short path: a
# photo base path holds 250 bytes.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/short_folder.cmake)
kesto_short_folder(short)
file(MAKE_DIRECTORY ${SCRATCH} ${short}/runtime ${short}/tmp ${short}/photos)
file(CHMOD ${short}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(properties -Djna.library.path=${LIBRARY_DIR} -Djava.io.tmpdir=${short}/tmp)
if(JNA_NATIVE)
  list(APPEND properties -Djna.nosys=false -Djava.library.path=${JNA_NATIVE})
endif()
if(JAVA MATCHES "[|]")
  # Under the emulator the JVM's spawn helper, a program of the target's machine, cannot be
  # started by the host: the JVM forks itself to start the tests' programs.
  list(APPEND properties -Djdk.lang.Process.launchMechanism=FORK)
endif()
set(env --unset=KESTO_SIM_CARD --unset=KESTO_SIM_SCRIPT --unset=LD_LIBRARY_PATH LC_ALL=C.UTF-8
  XDG_RUNTIME_DIR=${short}/runtime)
if(PRELOAD)
  # The JVM is not built with the sanitizer: its run-time goes first, and the JVM takes its own
  # segmentation faults (null checks, safepoints); its allocations are no leaks of ours.
  list(APPEND env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1)
endif()

if(EXAMPLE)
  set(command ${java} ${properties} -cp ${EXAMPLE}:${CLASS_PATH} ReadCard ${short}/photos)
else()
  # The tests start JVMs of their own like this one: its words and options separated by |.
  string(JOIN "|" options ${properties})
  set(command ${java} ${properties} -Dkesto.test.bin=${LIBRARY_DIR} "-Dkesto.test.java=${JAVA}"
    -Dkesto.test.classpath=${TESTS_JAR}:${CLASS_PATH} "-Dkesto.test.jvm-options=${options}"
    -jar ${JUNIT} --class-path ${TESTS_JAR}:${CLASS_PATH} --scan-class-path ${TESTS_JAR} --fail-if-no-tests
    --disable-banner --disable-ansi-colors --details=tree)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${command} WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status)
kesto_remove_short_folder(${short})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Java run failed (${status})")
endif()
