# cmake -P script: the NuGet package Kesto.IdCard.VERSION.nupkg, a zip (Open Packaging
# Conventions) of Kesto.IdCard.nuspec, [Content_Types].xml, _rels/.rels, lib/net461/ with the
# assembly and its documentation, and runtimes/<runtime id>/native/ with each build's libraries.
# Arguments: VERSION; ASSEMBLY (Kesto.IdCard.dll, its .xml beside it); NATIVE, a list of
# <runtime id>=<build folder>; SCRATCH (a folder of its own, emptied); OUT (the package's folder).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../native_libraries.cmake)
foreach(path SCRATCH OUT ASSEMBLY)  # relative to where the script runs; the steps below run elsewhere
  get_filename_component(${path} ${${path}} ABSOLUTE)
endforeach()
set(stage ${SCRATCH}/package)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${stage}/lib/net461 ${stage}/_rels ${OUT})

get_filename_component(assembly_dir ${ASSEMBLY} DIRECTORY)
file(COPY ${ASSEMBLY} ${assembly_dir}/Kesto.IdCard.xml DESTINATION ${stage}/lib/net461)
foreach(entry IN LISTS NATIVE)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 rid)
  list(GET entry 1 build)
  kesto_native_libraries(${rid} ${build} ${SCRATCH}/install-${rid} ${stage}/runtimes/${rid}/native)
endforeach()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../LICENSE COPYRIGHT REGEX "^Copyright ")  # the licence holder, as LICENSE names it
configure_file(${CMAKE_CURRENT_LIST_DIR}/package-manifest.xml.in ${stage}/Kesto.IdCard.nuspec @ONLY)
file(WRITE ${stage}/_rels/.rels [[<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Kesto.IdCard.nuspec" Id="R0" />
</Relationships>
]])
# Every part's type, by its extension (a .so.1's is "1"), as NuGet's own packer writes them.
file(GLOB_RECURSE parts LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
set(extensions "")
foreach(part IN LISTS parts)
  string(REGEX MATCH "[^./]+$" extension "${part}")
  list(APPEND extensions ${extension})
endforeach()
list(REMOVE_DUPLICATES extensions)
list(SORT extensions)
set(types "")
foreach(extension IN LISTS extensions)
  set(type application/octet)
  if(extension STREQUAL "rels")
    set(type application/vnd.openxmlformats-package.relationships+xml)
  endif()
  string(APPEND types "  <Default Extension=\"${extension}\" ContentType=\"${type}\" />\n")
endforeach()
file(WRITE "${stage}/[Content_Types].xml" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">
${types}</Types>
")

set(package ${OUT}/Kesto.IdCard.${VERSION}.nupkg)
file(REMOVE ${package})
file(GLOB_RECURSE parts LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT parts)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${package} --format=zip -- ${parts}
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zipping ${package} failed")
endif()
message(STATUS "${package}")
