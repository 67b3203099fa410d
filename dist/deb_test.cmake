# cmake -P script: makes the Debian packages, has lintian check them, and installs them with
# dpkg into a root of their own: first the runtime and -dev packages alone, as on a build
# server, where the C example is built with pkg-config and with CMake; then the tool, the
# simulator and the debug information, against which both builds and kesto run; then all are
# purged, leaving nothing behind. The C# example under mono and the Python package in a venv
# run against the installed packages too (on a native build: mono and this machine's Python
# load only libraries of their own machine).
#
# dpkg runs under fakeroot with --force-not-root and --root: that works unprivileged (fakeroot
# takes the ownership changes), and the packages have no maintainer scripts that would need a
# chroot. The root's dpkg database starts as a copy of this machine's, so dpkg checks the
# packages' dependencies against the system libraries really installed here.
# Arguments: see tests.cmake; DPKG, LINTIAN, FAKEROOT; MCS and MONO, PYTHON_SOURCE (python/) and
# VERSION, empty for a cross build.
include(${STEPS})
if(TOOLCHAIN AND NOT WINDOWS)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
pack(DEB)
set(runtime libkestoidcardapi1)
set(dev libkestoidcardapi-dev)
set(others kesto kestoidcardapi-simulator kestoidcardapi-dbg)
foreach(name IN LISTS runtime dev others)
  file(GLOB deb_${name} ${SCRATCH}/out/${name}_*.deb)
  if(NOT deb_${name})
    message(FATAL_ERROR "cpack made no package ${name}")
  endif()
endforeach()

# lintian: no error; the warnings are shown.
file(GLOB debs ${SCRATCH}/out/*.deb)
execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${debs} OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
# Debian 12's lintian knows no loong64 (unknown-architecture) and so takes each of its binaries
# for another machine's; the export tests check the object format instead.
if(lintian_out MATCHES "unknown-architecture")
  string(REGEX REPLACE "E: [^\n]*binary-from-other-architecture[^\n]*\n" "" lintian_out "${lintian_out}")
endif()
if(lintian_out MATCHES "(^|\n)E: ")
  message(SEND_ERROR "lintian finds errors:\n${lintian_out}")
elseif(lintian_out)
  message(STATUS "lintian:\n${lintian_out}")
endif()

set(R ${SCRATCH}/root)
file(MAKE_DIRECTORY ${R}/var/lib/dpkg/info ${R}/var/lib/dpkg/updates ${R}/var/lib/dpkg/triggers)
file(COPY_FILE /var/lib/dpkg/status ${R}/var/lib/dpkg/status)
if(EXISTS /var/lib/dpkg/arch)  # the foreign architectures, for a cross build's packages
  file(COPY_FILE /var/lib/dpkg/arch ${R}/var/lib/dpkg/arch)
endif()
file(TOUCH ${R}/var/lib/dpkg/available)
set(dpkg ${FAKEROOT} ${DPKG} --force-not-root --root=${R} --log=${SCRATCH}/dpkg.log)
# A machine whose C library no package here provides (loong64, riscv64) joins the root's
# architectures alone, and dpkg cannot check the dependencies on it: they are shown instead
# (dpkg-shlibdeps made them from Debian's data of the libraries the build linked).
execute_process(COMMAND ${DPKG} --field ${deb_${runtime}} Architecture OUTPUT_VARIABLE deb_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${DPKG}-query -W libc6:${deb_arch} RESULT_VARIABLE no_libc OUTPUT_QUIET ERROR_QUIET)
if(NOT no_libc EQUAL 0)
  file(APPEND ${R}/var/lib/dpkg/arch "${deb_arch}\n")
  list(APPEND dpkg --force-depends)
  foreach(name IN LISTS runtime others)
    execute_process(COMMAND ${DPKG} --field ${deb_${name}} Depends OUTPUT_VARIABLE depends)
    message(STATUS "no ${deb_arch} C library here, dependencies unchecked: ${name} ${depends}")
  endforeach()
endif()

run_step("dpkg -i the runtime and -dev packages" COMMAND ${dpkg} -i ${deb_${runtime}} ${deb_${dev}})
set(lib ${R}/usr/${LIBDIR})
expect_files(${R}/usr ${LIBDIR}/libKestoIDCardAPI.so.1 ${LIBDIR}/libKestoIDCardAPI.so ${LIBDIR}/libKestoCardText.so.1
  include/KestoIDCardAPI.h include/KestoCardText.h
  ${LIBDIR}/pkgconfig/KestoIDCardAPI.pc ${LIBDIR}/cmake/KestoIDCardAPI/KestoIDCardAPIConfig.cmake
  share/doc/${dev}/README.md share/doc/${dev}/examples/c/read_card.c share/doc/${runtime}/copyright)
file(GLOB_RECURSE readers ${R}/*sdtapi* ${R}/*WltRS*)
if(readers)
  message(SEND_ERROR "a reader library came with the runtime and -dev packages: ${readers}")
endif()

# The commands of dist/README.md; the root stands in for /, so the variables point into it.
file(COPY ${R}/usr/share/doc/${dev}/examples/c DESTINATION ${SCRATCH}/example)
set(example ${SCRATCH}/example/c)
run_step("pkg-config" COMMAND ${PKG_CONFIG} --cflags --libs KestoIDCardAPI
  ENV PKG_CONFIG_PATH=${lib}/pkgconfig OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run_step("cc with pkg-config, no reader library present" COMMAND ${CC} read_card.c ${flags} -o read_card
  WORKING_DIRECTORY ${example})
run_step("cmake configure" COMMAND ${CMAKE_COMMAND} -S ${example} -B ${example}/build -G Ninja ${toolchain} -DCMAKE_PREFIX_PATH=${R}/usr)
run_step("cmake build, no reader library present" COMMAND ${CMAKE_COMMAND} --build ${example}/build)

run_step("dpkg -i the tool, the simulator and the debug information" COMMAND ${dpkg} -i ${deb_kesto}
  ${deb_kestoidcardapi-simulator} ${deb_kestoidcardapi-dbg})
run_step("dpkg --audit" COMMAND ${dpkg} --audit)
# LD_LIBRARY_PATH: the simulator's folder, as the README says, and the root's library folder,
# which stands in for the loader's own path of a real installation.
set(env LD_LIBRARY_PATH=${lib}/KestoIDCardAPI/simulator:${lib})
file(MAKE_DIRECTORY ${SCRATCH}/photos)
run_example("read_card built with pkg-config" ${example}/read_card ${SCRATCH}/photos EMULATOR ${EMULATOR} ENV ${env})
run_example("read_card built by CMake" ${example}/build/read_card ${SCRATCH}/photos EMULATOR ${EMULATOR} ENV ${env})
# The README's quick start, as it stands there.
file(READ ${R}/usr/share/doc/${dev}/README.md readme)
string(FIND "${readme}" "### Quick start" at)
string(SUBSTRING "${readme}" ${at} -1 readme)
if(at EQUAL -1 OR NOT readme MATCHES "```c\n([^`]*)```")
  message(FATAL_ERROR "no quick start in the README")
endif()
file(WRITE ${SCRATCH}/quick_start.c "${CMAKE_MATCH_1}")
run_step("cc the README's quick start" COMMAND ${CC} -Wall -Wextra -Werror quick_start.c ${flags} -o quick_start)
file(MAKE_DIRECTORY ${SCRATCH}/runtime)
run_step("the quick start" COMMAND ${EMULATOR} ${SCRATCH}/quick_start ENV ${env} ${sanitizer_env} XDG_RUNTIME_DIR=${SCRATCH}/runtime OUTPUT out)
if(NOT out STREQUAL "330106198307120426\n${SCRATCH}/runtime/kesto/tmp.Jpg\n")
  message(SEND_ERROR "the quick start printed:\n${out}")
endif()
run_step("kesto read --json" COMMAND ${EMULATOR} ${R}/usr/bin/kesto read --json --photo-dir ${SCRATCH}/photos ENV ${env} OUTPUT out)
if(NOT out MATCHES [["name":"林晓梅"]])
  message(SEND_ERROR "kesto read --json from the packages: ${out}")
endif()
if(MONO)
  file(COPY ${R}/usr/share/doc/${dev}/examples/csharp DESTINATION ${SCRATCH}/example)
  run_step("mcs the C# example" COMMAND ${MCS} -warnaserror+ -out:ReadCard.exe ReadCard.cs
    WORKING_DIRECTORY ${SCRATCH}/example/csharp)
  run_example("the C# example under mono" ${SCRATCH}/example/csharp/ReadCard.exe ${SCRATCH}/photos
    EMULATOR ${MONO} ENV ${env})
endif()
if(PYTHON_SOURCE)
  set(installed_library KESTO_LIBRARY=${lib}/libKestoIDCardAPI.so.1)
  file(COPY ${R}/usr/share/doc/${dev}/examples/python DESTINATION ${SCRATCH}/example)
  run_example("the ctypes example" ${SCRATCH}/example/python/read_card.py ${SCRATCH}/photos EMULATOR /usr/bin/python3
    BEFORE --library ${lib}/libKestoIDCardAPI.so.1 --photo-dir ENV ${env})
  # The package in a venv of its own; kesto.watch finds the installed kesto on the PATH.
  include(${PYTHON_SOURCE}/install_wheel.cmake)
  kesto_install_wheel(${PYTHON_SOURCE} ${SCRATCH}/python ${VERSION})
  file(WRITE ${SCRATCH}/python/use.py [[
import sys
import kesto
with kesto.Reader() as reader:
    card = reader.read(photo="jpg", photo_dir=sys.argv[1])
with kesto.watch(photo="none") as events:
    placed = next(iter(events))
print(card.card_type, card.name, card.photo[:2].hex(), placed.event, placed.card.id_number)
]])
  run_step("the kesto package in a venv" COMMAND ${SCRATCH}/python/venv/bin/python ${SCRATCH}/python/use.py ${SCRATCH}/photos
    ENV ${env} ${sanitizer_env} ${installed_library} PATH=${R}/usr/bin:/usr/bin:/bin OUTPUT out)
  if(NOT out STREQUAL "resident 林晓梅 ffd8 placed 330106198307120426\n")
    message(SEND_ERROR "the kesto package from the packages printed: ${out}")
  endif()
endif()
expect_stripped(${lib}/libKestoIDCardAPI.so.1 ${R}/usr/bin/kesto ${lib}/KestoIDCardAPI/simulator/libsdtapi.so)
expect_debugger_finds(${lib}/libKestoIDCardAPI.so.1 ${R}/usr/lib/debug)

run_step("dpkg --purge" COMMAND ${dpkg} --purge ${others} ${dev} ${runtime})
file(GLOB_RECURSE left RELATIVE ${R} ${R}/usr/* ${R}/etc/*)
if(left)
  message(SEND_ERROR "files left after purging the packages: ${left}")
endif()
run_step("dpkg -l after the purge" COMMAND ${DPKG} --root=${R} -l OUTPUT listed)
if(listed MATCHES "(kestoidcardapi|kesto) ")
  message(SEND_ERROR "packages still listed after the purge:\n${listed}")
endif()
