# cmake -P script: the NuGet package as a user of the integration guide gets it. make_nupkg.cmake
# packs it with this build's own native library (the packaging script adds the other targets');
# its parts are checked, it is unpacked in a folder of its own, the guide's C# program is built
# there with mcs against the package's assembly, the assembly and runtimes/ beside it as the guide
# says, and run under mono with the simulator: nothing names the library, so the assembly must
# find the package's. The simulator's script places and removes the card again after the read.
# Arguments: VERSION, ASSEMBLY, BUILD (this build's folder), RID (its runtime), BIN (the library
# and the simulator), GUIDE (docs/integration.md), STEPS, MCS, MONO, SCRATCH.
cmake_minimum_required(VERSION 3.25)
include(${STEPS})
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/runtime ${SCRATCH}/tmp ${SCRATCH}/unpacked ${SCRATCH}/app)
file(CHMOD ${SCRATCH}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run_step("make_nupkg.cmake" COMMAND ${CMAKE_COMMAND} -DVERSION=${VERSION} -DASSEMBLY=${ASSEMBLY} "-DNATIVE=${RID}=${BUILD}"
  -DSCRATCH=${SCRATCH}/make -DOUT=${SCRATCH}/out -P ${CMAKE_CURRENT_LIST_DIR}/../../dist/nuget/make_nupkg.cmake)
set(package ${SCRATCH}/out/Kesto.IdCard.${VERSION}.nupkg)
run_step("unpack the package" COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${SCRATCH}/unpacked)
set(u ${SCRATCH}/unpacked)
if(RID MATCHES "^win-")
  set(natives KestoIDCardAPI.dll KestoCardText.dll)
else()
  set(natives libKestoIDCardAPI.so.1 libKestoCardText.so.1)
endif()
list(TRANSFORM natives PREPEND runtimes/${RID}/native/)
file(GLOB_RECURSE parts LIST_DIRECTORIES false RELATIVE ${u} ${u}/*)
list(SORT parts)
set(expected "[Content_Types].xml" Kesto.IdCard.nuspec _rels/.rels lib/net461/Kesto.IdCard.dll lib/net461/Kesto.IdCard.xml ${natives})
list(SORT expected)
if(NOT parts STREQUAL expected)
  message(SEND_ERROR "the package holds\n  ${parts}\nnot\n  ${expected}")
endif()
file(READ ${u}/Kesto.IdCard.nuspec nuspec)
foreach(wanted "<id>Kesto.IdCard</id>" "<version>${VERSION}</version>" [[<license type="expression">MIT</license>]]
    [[<group targetFramework=".NETFramework4.6.1" />]])
  string(FIND "${nuspec}" "${wanted}" at)
  if(at LESS 0)
    message(SEND_ERROR "the nuspec has no ${wanted}:\n${nuspec}")
  endif()
endforeach()
file(READ ${u}/_rels/.rels rels)
file(READ "${u}/[Content_Types].xml" types)
if(NOT rels MATCHES "Type=\"http://schemas.microsoft.com/packaging/2010/07/manifest\" Target=\"/Kesto.IdCard.nuspec\""
   OR NOT types MATCHES "Extension=\"rels\"" OR NOT types MATCHES "Extension=\"dll\"" OR NOT types MATCHES "Extension=\"nuspec\"")
  message(SEND_ERROR "_rels/.rels or [Content_Types].xml does not describe the parts:\n${rels}\n${types}")
endif()

# The guide's program, beside the package's assembly and its runtimes/ folder.
markdown_block(${GUIDE} "\n## .NET\n" csharp program)
file(WRITE ${SCRATCH}/app/ReadAndWatch.cs "${program}")
file(COPY ${u}/lib/net461/Kesto.IdCard.dll ${u}/runtimes DESTINATION ${SCRATCH}/app)
run_step("mcs the guide's program against the package's assembly" COMMAND ${MCS} -warnaserror+ -r:Kesto.IdCard.dll ReadAndWatch.cs
  WORKING_DIRECTORY ${SCRATCH}/app)
# The card is on the reader for the read and the watch's first look, off for its second.
file(WRITE ${SCRATCH}/script.txt "at 0ms place ${BIN}/sample-card/card.txt\nat 0ms remove\nat 0ms place ${BIN}/sample-card/card.txt\nat 0ms remove\n")
set(env --unset=KESTO_LIBRARY --unset=KESTO_SIM_CARD --unset=LD_LIBRARY_PATH LC_ALL=C.UTF-8
  XDG_RUNTIME_DIR=${SCRATCH}/runtime TMPDIR=${SCRATCH}/tmp KESTO_READER_LIBRARY_DIR=${BIN} KESTO_SIM_SCRIPT=${SCRATCH}/script.txt)
if(sanitizer_env)
  list(APPEND env ${sanitizer_env}:allow_user_segv_handler=1)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${MONO} ReadAndWatch.exe WORKING_DIRECTORY ${SCRATCH}/app
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^林晓梅 330106198307120426 [1-9][0-9]*\nPlaced\nRemoved\n$")
  message(FATAL_ERROR "the guide's C# program (status ${rc}) printed:\n${out}${err}")
endif()
