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
# Arguments: see tests.cmake; DPKG, LINTIAN, FAKEROOT, DPKG_GENSYMBOLS, SYSTEMD_ANALYZE, VERSION, HARDENED; MCS
# and MONO, DOTNET_ASSEMBLY (Kesto.IdCard.dll), PYTHON_SOURCE (python/), empty for a cross build.
include(${STEPS})
# The photo, runtime and home folders at a short path, whatever the checkout's: a photo base
# path holds 250 bytes, a socket's path (systemd-analyze's) 108.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/short_folder.cmake)
kesto_short_folder(short)
set(photos ${short}/photos)
if(CC_LINK_FLAGS)
  list(APPEND CC ${CC_LINK_FLAGS})  # the cross build's flags for a program linked by hand
endif()
if(TOOLCHAIN AND NOT WINDOWS)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
pack(DEB)
set(runtime libkestoidcardapi1)
set(dev libkestoidcardapi-dev)
set(others kesto kestoidcardapi-simulator kestoidcardapi-dbg libkesto-java)
foreach(name IN LISTS runtime dev others)
  file(GLOB deb_${name} ${SCRATCH}/out/${name}_*.deb)
  if(NOT deb_${name})
    message(FATAL_ERROR "cpack made no package ${name}")
  endif()
endforeach()

# lintian: no error and no warning, and none of the informational tags of hardening and symbols
# that Debian's libraries are held to (hardening: not in a sanitizer build, which is built
# without it); the other notes are shown. libWltRS.so, the simulator's decoder, calls memcpy and
# fread only with sizes known at run time, which no compiler fortifies: its
# hardening-no-fortify-functions is the check's guess, not a missing flag.
file(GLOB debs ${SCRATCH}/out/*.deb)
execute_process(COMMAND ${LINTIAN} -I --tag-display-limit 0 ${debs} OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
# Debian 12's lintian knows no loong64 (unknown-architecture) and so takes each of its binaries
# for another machine's; the export tests check the object format instead, and the symbols
# file test the libraries' exports.
if(lintian_out MATCHES "unknown-architecture")
  string(REGEX REPLACE "E: [^\n]*binary-from-other-architecture[^\n]*\n" "" lintian_out "${lintian_out}")
endif()
string(REGEX MATCHALL "[EWI]: [^\n]*" lintian_tags "${lintian_out}")
set(refused ${lintian_tags})
list(FILTER refused INCLUDE REGEX "^[EW]: |(hardening-no-|no-symbols-control-file)")
list(FILTER refused EXCLUDE REGEX "^I: kestoidcardapi-simulator: hardening-no-fortify-functions [^ ]*/simulator/libWltRS\\.so")
# The same unknown loong64: the architecture itself, and the libraries it cannot tell as such,
# whose ldconfig trigger it then calls needless.
if(lintian_out MATCHES "unknown-architecture")
  list(FILTER refused EXCLUDE REGEX "^W: [^ ]+ (unknown-architecture loong64|package-has-unnecessary-activation-of-ldconfig-trigger)$")
endif()
if(NOT HARDENED)
  list(FILTER refused EXCLUDE REGEX "^I: [^ ]+ hardening-no-")
endif()
if(refused)
  list(JOIN refused "\n" refused)
  message(SEND_ERROR "lintian:\n${refused}")
elseif(lintian_out)
  message(STATUS "lintian:\n${lintian_out}")
endif()

# The run-time and -dev packages install beside another architecture's (the multiarch test
# installs both); the run-time package's symbols file matches its libraries' exports.
foreach(name IN LISTS runtime dev)
  execute_process(COMMAND ${DPKG} --field ${deb_${name}} Multi-Arch OUTPUT_VARIABLE multiarch)
  if(NOT multiarch STREQUAL "same\n")
    message(SEND_ERROR "${name} is not Multi-Arch: same: '${multiarch}'")
  endif()
endforeach()
set(unpacked ${SCRATCH}/runtime-package)
file(MAKE_DIRECTORY ${unpacked}/debian)
run_step("dpkg-deb -x the runtime package" COMMAND ${DPKG} -x ${deb_${runtime}} ${unpacked}/files)
run_step("dpkg-deb -e the runtime package" COMMAND ${DPKG} -e ${deb_${runtime}} ${unpacked}/control)
file(WRITE ${unpacked}/debian/control "Source: kestoidcardapi\n\nPackage: ${runtime}\nArchitecture: any\n")
# dpkg-gensymbols reads another machine's libraries with that machine's objdump, which a cross
# toolchain keeps beside its compiler.
execute_process(COMMAND ${DPKG} --field ${deb_${runtime}} Architecture OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
list(GET CC 0 cc_program)
get_filename_component(cc_folder ${cc_program} DIRECTORY)
run_step("dpkg-gensymbols: the symbols file against the libraries" COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${deb_arch}
  "PATH=${cc_folder}:$ENV{PATH}" ${DPKG_GENSYMBOLS} -v${VERSION} -a${deb_arch}
  -p${runtime} -P${unpacked}/files -I${unpacked}/control/symbols -O${unpacked}/symbols -c4
  WORKING_DIRECTORY ${unpacked})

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
if(flags MATCHES "allow-shlib-undefined")
  message(SEND_ERROR "pkg-config gives a linker flag a program should not need: ${flags}")
endif()
run_step("cc with pkg-config, no reader library present" COMMAND ${CC} read_card.c ${flags} -o read_card
  WORKING_DIRECTORY ${example})
run_step("cmake configure" COMMAND ${CMAKE_COMMAND} -S ${example} -B ${example}/build -G Ninja ${toolchain} -DCMAKE_PREFIX_PATH=${R}/usr)
run_step("cmake build, no reader library present" COMMAND ${CMAKE_COMMAND} --build ${example}/build)
# Linked to the library alone, the program starts on this machine, which has no reader library,
# and finds no reader.
foreach(program ${example}/read_card ${example}/build/read_card)
  run_step("${program} without a reader library" COMMAND ${EMULATOR} ${program} ${SCRATCH}
    ENV LD_LIBRARY_PATH=${lib} ${sanitizer_env} OUTPUT out ERROR err RESULT rc)
  if(NOT rc EQUAL 1 OR NOT err STREQUAL "no reader found\n")
    message(SEND_ERROR "${program} without a reader library: status ${rc}\n${out}\n${err}")
  endif()
endforeach()

# The card text library's example, docs/api.md's, built with its link line and with CMake.
set(describe ${SCRATCH}/describe)
markdown_block(${R}/usr/share/doc/${dev}/api.md "A whole program, `describe.c`" c describe_source)
file(WRITE ${describe}/describe.c "${describe_source}")
markdown_block(${R}/usr/share/doc/${dev}/api.md "A whole program, `describe.c`" sh describe_line)
if(NOT describe_line STREQUAL "cc describe.c $(pkg-config --cflags --libs KestoIDCardAPI KestoCardText) -o describe\n")
  message(SEND_ERROR "api.md's link line for describe.c is not the one tested: ${describe_line}")
endif()
run_step("pkg-config KestoIDCardAPI KestoCardText" COMMAND ${PKG_CONFIG} --cflags --libs KestoIDCardAPI KestoCardText
  ENV PKG_CONFIG_PATH=${lib}/pkgconfig OUTPUT describe_flags)
separate_arguments(describe_flags UNIX_COMMAND "${describe_flags}")
run_step("cc describe.c with pkg-config" COMMAND ${CC} -Wall -Wextra -Werror describe.c ${describe_flags} -o describe
  WORKING_DIRECTORY ${describe})
file(WRITE ${describe}/CMakeLists.txt "cmake_minimum_required(VERSION 3.16)
project(describe C)
find_package(KestoIDCardAPI 1.0 REQUIRED)
add_executable(describe describe.c)
target_link_libraries(describe PRIVATE KestoIDCardAPI::KestoIDCardAPI KestoIDCardAPI::KestoCardText)\n")
run_step("cmake configure describe.c" COMMAND ${CMAKE_COMMAND} -S ${describe} -B ${describe}/build -G Ninja ${toolchain}
  -DCMAKE_PREFIX_PATH=${R}/usr)
run_step("cmake build describe.c" COMMAND ${CMAKE_COMMAND} --build ${describe}/build)

run_step("dpkg -i the tool, the simulator and the debug information" COMMAND ${dpkg} -i ${deb_kesto}
  ${deb_kestoidcardapi-simulator} ${deb_kestoidcardapi-dbg})
run_step("dpkg --audit" COMMAND ${dpkg} --audit)
# The counter page of `kesto serve --demo`, and the user unit, which names the simulator's folder.
expect_files(${R}/usr share/kesto/examples/web/counter.html share/kesto/examples/web/counter.js
  share/kesto/examples/web/opened-as-file.js share/kesto/clients/js/kesto-bridge.js lib/systemd/user/kesto-serve.service)
# The native messaging host's manifests, each naming the installed host and the extension's id.
foreach(manifest etc/chromium/native-messaging-hosts etc/opt/chrome/native-messaging-hosts usr/lib/mozilla/native-messaging-hosts)
  set(manifest ${R}/${manifest}/kesto.card_reader.json)
  file(READ ${manifest} text)
  string(JSON host_path ERROR_VARIABLE no_path GET "${text}" path)
  if(NOT host_path STREQUAL "/usr/bin/kesto-native-host" OR NOT EXISTS ${R}${host_path} OR
     NOT text MATCHES "\"(chrome-extension://ndcbnoognejdchfmepfehomkidhdnbgf/|card-reader@kesto\\.invalid)\"")
    message(SEND_ERROR "${manifest} does not name the installed host and the extension:\n${text}")
  endif()
endforeach()
set(unit ${R}/usr/lib/systemd/user/kesto-serve.service)
file(STRINGS ${unit} reader_folder REGEX "^Environment=KESTO_READER_LIBRARY_DIR=")
if(NOT reader_folder STREQUAL "Environment=KESTO_READER_LIBRARY_DIR=/usr/${SIMDIR}" OR NOT EXISTS ${R}/usr/${SIMDIR}/libsdtapi.so)
  message(SEND_ERROR "the user unit does not name the simulator's folder /usr/${SIMDIR}: ${reader_folder}")
endif()
# systemd's own reading of the unit: all it may find is that this machine has no /usr/bin/kesto.
file(MAKE_DIRECTORY ${short}/systemd-runtime)
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_RUNTIME_DIR=${short}/systemd-runtime
  ${SYSTEMD_ANALYZE} verify --user ${unit} OUTPUT_VARIABLE verified ERROR_VARIABLE verified)
string(REGEX REPLACE "[^\n]*Command /usr/bin/kesto is not executable[^\n]*\n?" "" verified "${verified}")
if(verified)
  message(SEND_ERROR "systemd-analyze verify --user finds fault with the user unit:\n${verified}")
endif()
# LD_LIBRARY_PATH: the simulator's folder, as the README says, and the root's library folder,
# which stands in for the loader's own path of a real installation.
set(env LD_LIBRARY_PATH=${lib}/KestoIDCardAPI/simulator:${lib})
file(MAKE_DIRECTORY ${photos})
run_example("read_card built with pkg-config" ${example}/read_card ${photos} EMULATOR ${EMULATOR} ENV ${env})
run_example("read_card built by CMake" ${example}/build/read_card ${photos} EMULATOR ${EMULATOR} ENV ${env})
# The simulator found in the library's other places: the folder KESTO_READER_LIBRARY_DIR names
# (as the README runs it), and the folder a reader maker's libraries go into.
set(sim_dir ${lib}/KestoIDCardAPI/simulator)
run_example("read_card, the simulator named by KESTO_READER_LIBRARY_DIR" ${example}/read_card ${photos}
  EMULATOR ${EMULATOR} ENV LD_LIBRARY_PATH=${lib} KESTO_READER_LIBRARY_DIR=${sim_dir})
file(COPY ${sim_dir}/libsdtapi.so ${sim_dir}/libWltRS.so ${sim_dir}/sample-card DESTINATION ${lib}/KestoIDCardAPI/reader)
run_example("read_card, the reader's libraries in KestoIDCardAPI/reader" ${example}/build/read_card ${photos}
  EMULATOR ${EMULATOR} ENV LD_LIBRARY_PATH=${lib})
file(REMOVE_RECURSE ${lib}/KestoIDCardAPI/reader)
foreach(program ${describe}/describe ${describe}/build/describe)
  run_step("${program}" COMMAND ${EMULATOR} ${program} ENV ${env} ${sanitizer_env} OUTPUT out)
  if(NOT out MATCHES "^{\"card_type\":\"resident\",\"name\":\"林晓梅\",")
    message(SEND_ERROR "${program} printed: ${out}")
  endif()
endforeach()
# The README's way to run it, with ~ a fresh account's home, where no ~/.cache/kesto is made yet.
markdown_block(${R}/usr/share/doc/${dev}/README.md "## Run" sh run_lines)
string(REGEX MATCH "mkdir [^\n]*" mkdir_line "${run_lines}")
string(REGEX MATCH "kesto-simulator-env \\./read_card ([^ \n]*) +# Debian packages" run_line "${run_lines}")
set(run_photos "${CMAKE_MATCH_1}")
if(NOT mkdir_line STREQUAL "mkdir -p -m 700 ~/.cache/kesto" OR NOT run_photos STREQUAL "~/.cache/kesto")
  message(SEND_ERROR "the README's way to run the example is not the one tested:\n${run_lines}")
endif()
# kesto-simulator-env names the simulator's folder as installed (here under the root of the test).
run_step("kesto-simulator-env" COMMAND sh ${R}/usr/bin/kesto-simulator-env OUTPUT simulator_env)
if(NOT simulator_env STREQUAL "export KESTO_READER_LIBRARY_DIR=/usr/${LIBDIR}/KestoIDCardAPI/simulator\n")
  message(SEND_ERROR "kesto-simulator-env prints '${simulator_env}', not the simulator's folder /usr/${LIBDIR}/KestoIDCardAPI/simulator")
endif()
run_step("kesto-simulator-env running a command" COMMAND sh ${R}/usr/bin/kesto-simulator-env sh -c "echo $KESTO_READER_LIBRARY_DIR" OUTPUT simulator_run)
if(NOT simulator_run STREQUAL "/usr/${LIBDIR}/KestoIDCardAPI/simulator\n")
  message(SEND_ERROR "kesto-simulator-env COMMAND runs it with '${simulator_run}'")
endif()
set(home ${short}/fresh-home)
file(MAKE_DIRECTORY ${home})
run_step("the README's mkdir" COMMAND sh -c "${mkdir_line}" ENV HOME=${home})
run_example("read_card as the README runs it" ${example}/read_card ${home}/.cache/kesto EMULATOR ${EMULATOR}
  ENV LD_LIBRARY_PATH=${lib} KESTO_READER_LIBRARY_DIR=${R}/usr/${LIBDIR}/KestoIDCardAPI/simulator HOME=${home})
# The README's quick start, as it stands there: with XDG_RUNTIME_DIR, and without it on a fresh
# account, whose home has no .cache yet.
markdown_block(${R}/usr/share/doc/${dev}/README.md "### Quick start" c quick_start)
file(WRITE ${SCRATCH}/quick_start.c "${quick_start}")
run_step("cc the README's quick start" COMMAND ${CC} -Wall -Wextra -Werror quick_start.c ${flags} -o quick_start)
file(MAKE_DIRECTORY ${short}/runtime ${short}/quick-home)
run_step("the quick start" COMMAND ${EMULATOR} ${SCRATCH}/quick_start ENV ${env} ${sanitizer_env} XDG_RUNTIME_DIR=${short}/runtime OUTPUT out)
if(NOT out STREQUAL "330106198307120426\n${short}/runtime/kesto/tmp.Jpg\n")
  message(SEND_ERROR "the quick start printed:\n${out}")
endif()
run_step("the quick start without XDG_RUNTIME_DIR" COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_RUNTIME_DIR
  ${EMULATOR} ${SCRATCH}/quick_start ENV ${env} ${sanitizer_env} HOME=${short}/quick-home OUTPUT out)
if(NOT out STREQUAL "330106198307120426\n${short}/quick-home/.cache/kesto/tmp.Jpg\n")
  message(SEND_ERROR "the quick start without XDG_RUNTIME_DIR printed:\n${out}")
endif()
run_step("kesto read --json" COMMAND ${EMULATOR} ${R}/usr/bin/kesto read --json --photo-dir ${photos} ENV ${env} OUTPUT out)
if(NOT out MATCHES [["name":"林晓梅"]])
  message(SEND_ERROR "kesto read --json from the packages: ${out}")
endif()
# kesto(1): made from the help texts, every command in it.
expect_files(${R}/usr share/man/man1/kesto.1.gz)
execute_process(COMMAND gzip -dc ${R}/usr/share/man/man1/kesto.1.gz OUTPUT_VARIABLE page RESULT_VARIABLE rc)
foreach(heading "kesto doctor" "kesto read" "kesto watch" "kesto photo decode" "kesto serve" "EXIT STATUS")
  string(FIND "${page}" "\"${heading}" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "kesto(1) has no part for ${heading}")
  endif()
endforeach()
# Both manual pages render without a warning in the POSIX locale, where a terminal may lack CJK.
expect_files(${R}/usr share/man/man1/kesto-simulator-env.1.gz)
find_program(KESTO_MAN man)
if(KESTO_MAN)
  foreach(name kesto kesto-simulator-env)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 ${KESTO_MAN} --warnings -l ${R}/usr/share/man/man1/${name}.1.gz
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(SEND_ERROR "${name}(1) in the POSIX locale: status ${rc}\n${warnings}")
    endif()
  endforeach()
else()
  message(STATUS "skipped: the manual pages' rendering (man is not installed)")
endif()
if(MONO)
  # The example is built on the build's Kesto.IdCard.dll, which loads the installed library.
  file(COPY ${R}/usr/share/doc/${dev}/examples/csharp ${DOTNET_ASSEMBLY} DESTINATION ${SCRATCH}/example)
  file(RENAME ${SCRATCH}/example/Kesto.IdCard.dll ${SCRATCH}/example/csharp/Kesto.IdCard.dll)
  run_step("mcs the C# example" COMMAND ${MCS} -warnaserror+ -r:Kesto.IdCard.dll -out:ReadCard.exe ReadCard.cs
    WORKING_DIRECTORY ${SCRATCH}/example/csharp)
  run_example("the C# example under mono" ${SCRATCH}/example/csharp/ReadCard.exe ${photos}
    EMULATOR ${MONO} ENV ${env})
endif()
if(PYTHON_SOURCE)
  set(installed_library KESTO_LIBRARY=${lib}/libKestoIDCardAPI.so.1)
  file(COPY ${R}/usr/share/doc/${dev}/examples/python DESTINATION ${SCRATCH}/example)
  run_example("the ctypes example" ${SCRATCH}/example/python/read_card.py ${photos} EMULATOR /usr/bin/python3
    BEFORE --library ${lib}/libKestoIDCardAPI.so.1 ENV ${env})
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
  run_step("the kesto package in a venv" COMMAND ${SCRATCH}/python/venv/bin/python ${SCRATCH}/python/use.py ${photos}
    ENV ${env} ${sanitizer_env} ${installed_library} PATH=${R}/usr/bin:/usr/bin:/bin OUTPUT out)
  if(NOT out STREQUAL "resident 林晓梅 ffd8 placed 330106198307120426\n")
    message(SEND_ERROR "the kesto package from the packages printed: ${out}")
  endif()
endif()
include(${JAVA_STEPS})
expect_stripped(${lib}/libKestoIDCardAPI.so.1 ${R}/usr/bin/kesto ${lib}/KestoIDCardAPI/simulator/libsdtapi.so)
expect_debugger_finds(${lib}/libKestoIDCardAPI.so.1 ${R}/usr/lib/debug)

run_step("dpkg --purge" COMMAND ${dpkg} --purge ${others} ${dev} ${runtime})
file(GLOB_RECURSE left RELATIVE ${R} ${R}/usr/* ${R}/etc/*)
if(left)
  message(SEND_ERROR "files left after purging the packages: ${left}")
endif()
run_step("dpkg -l after the purge" COMMAND ${DPKG} --root=${R} -l OUTPUT listed)
if(listed MATCHES "(kestoidcardapi|kesto|libkesto-java) ")
  message(SEND_ERROR "packages still listed after the purge:\n${listed}")
endif()
kesto_remove_short_folder(${short})
