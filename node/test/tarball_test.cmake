# cmake -P script: the packed tarball as a user of the integration guide gets it. pack_node.cmake
# packs it with this build's own library (the packaging script adds the other targets'); its
# files are checked, it is installed with npm install in an empty folder (koffi from npm's cache,
# or from the npm registry when the cache lacks it), and the guide's program runs there with the
# simulator: nothing names the library, so the package must load its prebuilt one. The
# simulator's script places and removes the card again after the read.
# Arguments: VERSION, BUILD (this build's folder), RID (its runtime identifier), BIN (the
# library and the simulator), GUIDE (docs/integration.md), STEPS, NODE, NPM, SCRATCH.
cmake_minimum_required(VERSION 3.25)
include(${STEPS})
include(${CMAKE_CURRENT_LIST_DIR}/../../dist/native_libraries.cmake)
set(PLATFORM ${kesto_node_platform_${RID}})
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/runtime ${SCRATCH}/tmp ${SCRATCH}/app)
file(CHMOD ${SCRATCH}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run_step("pack_node.cmake" COMMAND ${CMAKE_COMMAND} -DVERSION=${VERSION} "-DNATIVE=${RID}=${BUILD}" -DNPM=${NPM}
  -DSCRATCH=${SCRATCH}/make -DOUT=${SCRATCH}/out -P ${CMAKE_CURRENT_LIST_DIR}/../../dist/npm/pack_node.cmake)
file(GLOB tarball ${SCRATCH}/out/kesto-*.tgz)
get_filename_component(name ${tarball} NAME)
run_step("list the tarball" COMMAND ${CMAKE_COMMAND} -E tar tf ${tarball} OUTPUT listing)
string(REGEX MATCHALL "[^\n]+" files "${listing}")
list(SORT files)
set(expected LICENSE README.md index.d.ts index.js lib/errors.js lib/library.js lib/loader.js lib/reading.js lib/text.js
  lib/watch.js package.json prebuilds/${PLATFORM}/libKestoCardText.so.1 prebuilds/${PLATFORM}/libKestoIDCardAPI.so.1)
list(TRANSFORM expected PREPEND package/)
list(SORT expected)
if(NOT files STREQUAL expected)
  message(SEND_ERROR "${name} holds\n  ${files}\nnot\n  ${expected}")
endif()

file(COPY ${tarball} DESTINATION ${SCRATCH}/app)
run_step("npm install ./${name}" COMMAND ${NPM} install --prefer-offline --no-audit --no-fund ./${name}
  WORKING_DIRECTORY ${SCRATCH}/app)
markdown_block(${GUIDE} "\n## Node.js\n" js program)
file(WRITE ${SCRATCH}/app/read-and-watch.mjs "${program}")
# The card is on the reader for the read and the watch's first look, off for its second.
file(WRITE ${SCRATCH}/script.txt "at 0ms place ${BIN}/sample-card/card.txt\nat 0ms remove\nat 0ms place ${BIN}/sample-card/card.txt\nat 0ms remove\n")
set(env --unset=KESTO_LIBRARY --unset=KESTO_SIM_CARD --unset=LD_LIBRARY_PATH LC_ALL=C.UTF-8
  XDG_RUNTIME_DIR=${SCRATCH}/runtime TMPDIR=${SCRATCH}/tmp KESTO_READER_LIBRARY_DIR=${BIN} KESTO_SIM_SCRIPT=${SCRATCH}/script.txt
  ${sanitizer_env})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${NODE} read-and-watch.mjs WORKING_DIRECTORY ${SCRATCH}/app
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^林晓梅 330106198307120426 [1-9][0-9]*\nplaced\nremoved\n$")
  message(FATAL_ERROR "the guide's Node.js program (status ${rc}) printed:\n${out}${err}")
endif()
