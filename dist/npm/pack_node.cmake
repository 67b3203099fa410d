# cmake -P script: npm pack of node/, kesto-VERSION.tgz with each build's libraries in
# prebuilds/<platform>-<arch>/, where the package's loader looks beside itself. npm's versions
# have three fields: package.json's must be the release's first three (checked here); a rebuild
# that changes only the fourth packs under the same npm version.
# Arguments: VERSION (the release's, four fields); NATIVE, a list of <runtime id>=<build folder>;
# SCRATCH (a folder of its own, emptied); OUT (the tarball's folder); NPM (npm, default npm).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../native_libraries.cmake)
foreach(path SCRATCH OUT)  # relative to where the script runs; the steps below run elsewhere
  get_filename_component(${path} ${${path}} ABSOLUTE)
endforeach()
set(source ${CMAKE_CURRENT_LIST_DIR}/../../node)
if(NOT NPM)
  set(NPM npm)
endif()
set(stage ${SCRATCH}/package)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${stage} ${OUT})

file(READ ${source}/package.json manifest)
string(JSON npm_version GET "${manifest}" version)
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" release "${VERSION}")
if(NOT npm_version STREQUAL release)
  message(FATAL_ERROR "node/package.json has version ${npm_version}; the release ${VERSION} wants ${release}")
endif()
# What package.json's "files" names, and the licence, which npm packs whatever "files" says.
file(COPY ${source}/package.json ${source}/index.js ${source}/index.d.ts ${source}/lib ${source}/README.md
  ${CMAKE_CURRENT_LIST_DIR}/../../LICENSE DESTINATION ${stage})
foreach(entry IN LISTS NATIVE)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 rid)
  list(GET entry 1 build)
  set(platform ${kesto_node_platform_${rid}})
  if(NOT platform)
    message(FATAL_ERROR "no Node.js platform is known for the runtime ${rid}")
  endif()
  kesto_native_libraries(${rid} ${build} ${SCRATCH}/install-${rid} ${stage}/prebuilds/${platform})
endforeach()

set(tarball ${OUT}/kesto-${npm_version}.tgz)
file(REMOVE ${tarball})
# Packing reads only the folder: nothing is fetched, no script runs (the package has none).
execute_process(COMMAND ${NPM} pack --offline --ignore-scripts --pack-destination ${OUT}
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${tarball})
  message(FATAL_ERROR "npm pack in ${stage} failed (${rc}):\n${out}${err}")
endif()
message(STATUS "${tarball}")
