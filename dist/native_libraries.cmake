# The native libraries of a build as the language packages carry them (make_nupkg.cmake,
# pack_node.cmake): the build's runtime component installed into a scratch prefix, so they are
# the packages' stripped files, and the library and KestoCardText copied flat under the names the
# loaders open. Each is named by its NuGet runtime identifier; Node.js names the same machines
# by process.platform-process.arch.
set(kesto_node_platform_win-x86 win32-ia32)
set(kesto_node_platform_win-x64 win32-x64)
set(kesto_node_platform_linux-x64 linux-x64)
set(kesto_node_platform_linux-arm64 linux-arm64)

# kesto_native_libraries(<runtime id> <build folder> <scratch folder> <destination>)
function(kesto_native_libraries rid build scratch destination)
  get_filename_component(build ${build} ABSOLUTE)
  if(rid MATCHES "^win-")
    set(names KestoIDCardAPI.dll KestoCardText.dll)
  else()
    set(names libKestoIDCardAPI.so.1 libKestoCardText.so.1)
  endif()
  if(NOT EXISTS ${build}/CMakeCache.txt)
    message(FATAL_ERROR "${rid}: no build in ${build} (cmake --build --preset of that target makes it)")
  endif()
  file(REMOVE_RECURSE ${scratch})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --component runtime --prefix ${scratch}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${rid}: cmake --install ${build} --component runtime failed:\n${out}")
  endif()
  file(MAKE_DIRECTORY ${destination})
  foreach(name IN LISTS names)
    file(GLOB_RECURSE found ${scratch}/*/${name})
    list(LENGTH found count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${rid}: the runtime component of ${build} installs ${count} files ${name}: ${found}")
    endif()
    file(REAL_PATH ${found} real)  # the .so.1 is a link to the versioned file: its content, under the link's name
    file(COPY_FILE ${real} ${destination}/${name})
  endforeach()
endfunction()
