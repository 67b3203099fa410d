# cmake -P script: the package as a user gets it. A wheel built offline from a copy of the
# sources (Debian's python3-build, no isolation), installed with pip into a fresh venv that
# sees Debian's pytest, and the tests run there on the installed package.
# Arguments: SOURCE (python/), SCRATCH, LIBRARY (the built library), VERSION (the project's),
# PRELOAD (see below; may be empty).
set(python /usr/bin/python3)  # Debian's, which has python3-build; the PATH may hold another
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${SOURCE}/ DESTINATION ${SCRATCH}/source PATTERN __pycache__ EXCLUDE PATTERN "*.egg-info" EXCLUDE)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("building the wheel" ${python} -m build --no-isolation --wheel --outdir ${SCRATCH}/dist ${SCRATCH}/source)
file(GLOB wheel ${SCRATCH}/dist/*.whl)
get_filename_component(wheel_name "${wheel}" NAME)
if(NOT wheel_name STREQUAL "kesto-${VERSION}-py3-none-any.whl")
  message(FATAL_ERROR "the wheel is ${wheel_name}, not kesto-${VERSION}-py3-none-any.whl")
endif()
run("making the venv" ${python} -m venv --system-site-packages ${SCRATCH}/venv)
run("installing the wheel" ${SCRATCH}/venv/bin/pip install --no-index --no-cache-dir ${wheel})

# The tests must see the installed package, not the sources beside them.
run("importing kesto" ${SCRATCH}/venv/bin/python -c "import kesto\nprint(kesto.__file__)")
string(FIND "${out}" "${SCRATCH}/venv/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "kesto was imported from ${out}, not from the venv")
endif()

# PRELOAD: the sanitizer's run-time, when the library is built with it (the interpreter's own
# allocations are no leaks of ours).
set(sanitizer "")
if(PRELOAD)
  set(sanitizer LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env KESTO_LIBRARY=${LIBRARY} --unset=KESTO_SIM_CARD ${sanitizer}
  ${SCRATCH}/venv/bin/python -m pytest -q -p no:cacheprovider ${SCRATCH}/source/tests
  WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the package's tests failed (${status})")
endif()
