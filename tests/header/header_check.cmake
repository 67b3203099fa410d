# cmake -P script: compiles header_use.c with each compiler and language mode of the table
# below that this target has, warnings as errors, once as an ordinary program and once with
# KESTO_WITH_REGISTRATION. Arguments: INCLUDE (the public header's folder), SOURCE,
# COMPILERS ("name=path" pairs), SCRATCH.
set(strict -Wall -Wextra -Werror -pedantic-errors -fsyntax-only)
# compiler name | language and standard flags
set(cases
  "gcc|-x c -std=c89" "gcc|-x c -std=c11" "gcc|-x c++ -std=c++98" "gcc|-x c++ -std=c++17"
  "clang|-x c -std=c89" "clang|-x c -std=c11" "clang|-x c++ -std=c++98" "clang|-x c++ -std=c++17"
  "mingw|-x c -std=c89" "mingw|-x c -std=c11" "mingw|-x c++ -std=c++98" "mingw|-x c++ -std=c++17"
  "clang-msvc|-x c -std=c89" "clang-msvc|-x c -std=c11" "clang-msvc|-x c++ -std=c++14" "clang-msvc|-x c++ -std=c++17")
foreach(pair IN LISTS COMPILERS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  set(compiler_${name} ${path})
endforeach()
set(ran 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 mode_text)
  if(NOT DEFINED compiler_${name})
    continue()
  endif()
  separate_arguments(mode UNIX_COMMAND "${mode_text}")
  set(command ${compiler_${name}})
  if(name STREQUAL "clang-msvc")
    list(APPEND command --target=i686-pc-windows-msvc)  # the header needs only clang's <stddef.h> there
  endif()
  foreach(registration "" "-DKESTO_WITH_REGISTRATION")
    if(registration AND name STREQUAL "clang-msvc")
      continue()  # no Windows SDK here for the COM headers in MSVC mode
    endif()
    execute_process(COMMAND ${command} ${mode} ${strict} ${registration} -I ${INCLUDE} ${SOURCE}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    math(EXPR ran "${ran} + 1")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name} ${mode_text} ${registration}: the header does not compile cleanly\n${out}")
    endif()
  endforeach()
endforeach()
if(ran EQUAL 0)
  message(FATAL_ERROR "no compiler of the table was given")
endif()
