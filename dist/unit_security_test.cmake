# The systemd user unit as systemd rates it: `systemd-analyze security --offline=true` must give
# an exposure below LIMIT, without a directive that would cut the bridge off from the browser,
# the reader's devices or the table by which it tells its callers' users, or keep it from starting
# in a container (ProtectKernelLogs=: 226/NAMESPACE under systemd-nspawn).
# cmake -DANALYZE=systemd-analyze -DUNIT=dist/kesto-serve.service -DLIMIT=5.0 -P unit_security_test.cmake
if(NOT ANALYZE)
  message("systemd-analyze is not installed here: the unit's rating is not checked")
  return()
endif()
execute_process(COMMAND ${ANALYZE} security --offline=true --no-pager ${UNIT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT "${out}${err}" MATCHES "Overall exposure level for [^:]+: ([0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "no rating from systemd-analyze (${result}):\n${out}${err}")
endif()
set(score ${CMAKE_MATCH_1})
if(NOT score LESS LIMIT)
  message(FATAL_ERROR "the unit rates ${score}, not below ${LIMIT}:\n${out}")
endif()
file(READ ${UNIT} unit)
foreach(breaks "PrivateNetwork=(yes|true|1)" "PrivateDevices=(yes|true|1)" "ProcSubset=pid" "DevicePolicy=(closed|strict)"
               "ProtectClock=(yes|true|1)" "DeviceAllow=" "ProtectKernelLogs=(yes|true|1)")
  if(unit MATCHES "\n${breaks}")
    string(STRIP "${CMAKE_MATCH_0}" found)
    message(FATAL_ERROR "the unit sets ${found}, which cuts the bridge off from what it needs or fails in a container")
  endif()
endforeach()
message("the unit rates ${score}")
