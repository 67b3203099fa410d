# cmake -P script: the package copied to PACKAGE, koffi installed by npm ci from the lock file,
# and its node --test suite run against the library in LIBRARY_DIR and the simulator beside it,
# in a scratch folder that is the user's private runtime folder and temporary folder.
file(REMOVE_RECURSE ${SCRATCH} ${PACKAGE}/lib ${PACKAGE}/test)
file(MAKE_DIRECTORY ${SCRATCH}/runtime ${SCRATCH}/tmp ${PACKAGE})
file(CHMOD ${SCRATCH}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json ${SOURCE}/index.js ${SOURCE}/index.d.ts ${SOURCE}/lib ${SOURCE}/test
  DESTINATION ${PACKAGE})
if(NOT EXISTS ${PACKAGE}/node_modules/koffi/package.json OR ${SOURCE}/package-lock.json IS_NEWER_THAN ${PACKAGE}/node_modules/.package-lock.json)
  # From npm's cache first. On a fresh machine the cache has no koffi yet: the offline install
  # fails, and fetching the locked koffi from the npm registry is then the expected first run.
  execute_process(COMMAND npm ci --no-audit --no-fund --offline WORKING_DIRECTORY ${PACKAGE} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(STATUS "koffi is not in npm's cache: npm ci fetches it from the npm registry")
    execute_process(COMMAND npm ci --no-audit --no-fund WORKING_DIRECTORY ${PACKAGE} RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${PACKAGE}")
  endif()
endif()
file(GLOB tests ${PACKAGE}/test/*.test.js)
set(env --unset=KESTO_SIM_CARD --unset=KESTO_SIM_SCRIPT --unset=LD_LIBRARY_PATH
  LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=${SCRATCH}/runtime TMPDIR=${SCRATCH}/tmp KESTO_LIBRARY=${LIBRARY_DIR}
  KESTO_TEST_BIN=${LIBRARY_DIR} KESTO_TEST_SCRATCH=${SCRATCH})
if(PRELOAD)
  # node is not built with the sanitizer (linux-asan): its run-time goes first, and node's own
  # allocations are no leaks of ours.
  list(APPEND env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} node --test ${tests}
  WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Node.js tests failed (${status})")
endif()
