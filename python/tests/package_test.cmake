# cmake -P script: the package as a user gets it (see install_wheel.cmake), in a venv that sees
# Debian's pytest, and its tests run there on the installed package.
# Arguments: SOURCE (python/), SCRATCH, LIBRARY (the built library), PROGRAM (kesto), VERSION (the project's),
# PRELOAD (see below; may be empty).
include(${SOURCE}/install_wheel.cmake)
kesto_install_wheel(${SOURCE} ${SCRATCH} ${VERSION} SYSTEM_SITE)

# PRELOAD: the sanitizer's run-time, when the library is built with it (the interpreter's own
# allocations are no leaks of ours).
set(sanitizer "")
if(PRELOAD)
  set(sanitizer LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env KESTO_LIBRARY=${LIBRARY} KESTO_PROGRAM=${PROGRAM}
  --unset=KESTO_SIM_CARD --unset=KESTO_SIM_SCRIPT ${sanitizer}
  ${SCRATCH}/venv/bin/python -m pytest -q -p no:cacheprovider ${SCRATCH}/source/tests
  WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the package's tests failed (${status})")
endif()
