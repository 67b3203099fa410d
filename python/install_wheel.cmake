# kesto_install_wheel(<source> <scratch> <version> [SYSTEM_SITE]): the package as a user gets it.
# A wheel built offline from a copy of the sources (Debian's python3-build, no isolation), checked
# to be kesto-<version>-py3-none-any, and installed with pip into a fresh venv, <scratch>/venv
# (SYSTEM_SITE: one that also sees Debian's packages, such as pytest).
set(KESTO_PYTHON /usr/bin/python3)  # Debian's, which has python3-build; the PATH may hold another

function(_kesto_wheel_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

function(kesto_install_wheel source scratch version)
  cmake_parse_arguments(arg "SYSTEM_SITE" "" "" ${ARGN})
  file(REMOVE_RECURSE ${scratch})
  file(COPY ${source}/ DESTINATION ${scratch}/source PATTERN __pycache__ EXCLUDE PATTERN "*.egg-info" EXCLUDE)
  set(site "")
  if(arg_SYSTEM_SITE)
    set(site --system-site-packages)
  endif()
  _kesto_wheel_step("building the wheel" ${KESTO_PYTHON} -m build --no-isolation --wheel --outdir ${scratch}/dist
    ${scratch}/source)
  _kesto_wheel_step("making the venv" ${KESTO_PYTHON} -m venv ${site} ${scratch}/venv)
  file(GLOB wheel ${scratch}/dist/*.whl)
  get_filename_component(wheel_name "${wheel}" NAME)
  if(NOT wheel_name STREQUAL "kesto-${version}-py3-none-any.whl")
    message(FATAL_ERROR "the wheel is ${wheel_name}, not kesto-${version}-py3-none-any.whl")
  endif()
  _kesto_wheel_step("installing the wheel" ${scratch}/venv/bin/pip install --no-index --no-cache-dir ${wheel})
  # What runs next must see the installed package, not the sources.
  execute_process(COMMAND ${scratch}/venv/bin/python -c "import kesto\nprint(kesto.__file__)"
    WORKING_DIRECTORY ${scratch} OUTPUT_VARIABLE out)
  string(FIND "${out}" "${scratch}/venv/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "kesto was imported from '${out}', not from the venv")
  endif()
endfunction()
