# CPack's External generator runs this after staging each component in a folder of its own
# (CPACK_TEMPORARY_DIRECTORY/<component>): it makes the MSI from kesto.wxs with msitools, one
# ComponentGroup per component made by wixl-heat, then adds with msibuild what wixl cannot
# write. Its settings are the CPACK_KESTO_MSI_* variables of msi.cmake.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_KESTO_MSI_FILE_NAME})

# run(<what> <command...> [INPUT_FILE <file>] [OUTPUT_FILE <file>]), in the staging folder.
function(run what)
  cmake_parse_arguments(arg "" "INPUT_FILE;OUTPUT_FILE" "" ${ARGN})
  set(redirect "")
  if(arg_INPUT_FILE)
    list(APPEND redirect INPUT_FILE ${arg_INPUT_FILE})
  endif()
  if(arg_OUTPUT_FILE)
    list(APPEND redirect OUTPUT_FILE ${arg_OUTPUT_FILE})
  else()
    list(APPEND redirect OUTPUT_VARIABLE out)
  endif()
  execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS} WORKING_DIRECTORY ${stage} ${redirect}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " shown ${arg_UNPARSED_ARGUMENTS})
    message(FATAL_ERROR "${what}: status ${rc}\n  ${shown}\n${out}${err}")
  endif()
endfunction()

# wixl takes Source paths relative to where it runs: each component's files as $(var.<component>)/...
set(fragments "")
# Every component says whether it is 64-bit ($(var.Win64), wixl-heat's --win64), or the x64
# package's registry values land under Wow6432Node.
if(CPACK_KESTO_MSI_ARCH STREQUAL "x64")
  set(defines -D X64=1 -D Win64=yes)
else()
  set(defines -D Win64=no)
endif()
list(APPEND defines -D Version=${CPACK_KESTO_MSI_VERSION})
# The version as text that compares as the version does (kesto.wxs): 1.0.0.1 is 00001.00000.00000.00001.
string(REPLACE "." ";" fields ${CPACK_KESTO_MSI_VERSION})
set(padded "")
foreach(field IN LISTS fields)
  string(LENGTH "${field}" digits)
  math(EXPR zeros "5 - ${digits}")
  string(REPEAT 0 ${zeros} pad)
  list(APPEND padded ${pad}${field})
endforeach()
list(JOIN padded "." padded)
list(APPEND defines -D PaddedVersion=${padded})
foreach(component IN LISTS CPACK_KESTO_MSI_COMPONENTS)
  set(root ${component})
  if(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY)  # as the archives have it: a folder of the package's name
    string(APPEND root /${CPACK_PACKAGE_FILE_NAME})
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/${root}/*)
  if(NOT files)
    message(FATAL_ERROR "the component ${component} installs no file")
  endif()
  list(SORT files)
  list(JOIN files "\n" listing)
  file(WRITE ${stage}/${component}.files "${listing}\n")
  run("wixl-heat ${component}" ${CPACK_KESTO_MSI_WIXL_HEAT} -p ${root}/ --directory-ref INSTALLDIR
    --component-group ${component} --var var.${component} --win64
    INPUT_FILE ${stage}/${component}.files OUTPUT_FILE ${stage}/${component}.wxs)
  list(APPEND fragments ${component}.wxs)
  list(APPEND defines -D ${component}=${root})
endforeach()

set(made ${stage}/made.msi)
run(wixl ${CPACK_KESTO_MSI_WIXL} -a ${CPACK_KESTO_MSI_ARCH} ${defines} -o ${made}
  ${CPACK_KESTO_MSI_SOURCE}/kesto.wxs ${fragments})
# PATH: the Environment table and the two actions that apply it, where Windows' own tools put them.
run("msibuild Environment" ${CPACK_KESTO_MSI_MSIBUILD} ${made} -i ${CPACK_KESTO_MSI_SOURCE}/Environment.idt)
run("msibuild actions" ${CPACK_KESTO_MSI_MSIBUILD} ${made}
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)")
# Windows Installer compares three fields of the version: a package that differs from the
# installed one in the fourth alone (1.0.0.2 over 1.0.0.1) must replace it too, so the upgrade
# row takes its maximum inclusively (512); it keeps the features chosen (MigrateFeatures, 1).
run("msiinfo Upgrade" ${CPACK_KESTO_MSI_MSIINFO} export ${made} Upgrade OUTPUT_FILE ${stage}/Upgrade.idt)
file(STRINGS ${stage}/Upgrade.idt row REGEX "\tWIX_UPGRADE_DETECTED$")
string(REPLACE "\t" ";" row "${row}")
list(GET row 0 upgrade_code)
run("msibuild upgrade" ${CPACK_KESTO_MSI_MSIBUILD} ${made}
  -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
  -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('${upgrade_code}', '${CPACK_KESTO_MSI_VERSION}', 513, 'WIX_UPGRADE_DETECTED')")  # 512 | 1
# The features installed by default (Level 1), which a first install given REMOVE= alone gets
# (kesto.wxs), as an immediate property-setting action (51: wixl marks it deferred).
run("msiinfo Feature" ${CPACK_KESTO_MSI_MSIINFO} export ${made} Feature OUTPUT_FILE ${stage}/Feature.idt)
file(STRINGS ${stage}/Feature.idt feature_rows)
list(SUBLIST feature_rows 3 -1 feature_rows)  # the names, the types, the table and its keys
set(default_features "")
foreach(row IN LISTS feature_rows)  # Feature, Feature_Parent, Title, Description, Display, Level, ...
  if(row MATCHES "^([^\t]+)\t[^\t]*\t[^\t]*\t[^\t]*\t[^\t]*\t1\t")
    list(APPEND default_features ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT default_features)
  message(FATAL_ERROR "no feature of Level 1 in the Feature table")
endif()
list(JOIN default_features "," default_features)
run("msibuild default features" ${CPACK_KESTO_MSI_MSIBUILD} ${made}
  -q "UPDATE CustomAction SET Type = 51, Target = '${default_features}' WHERE Action = 'DefaultFeaturesBesideRemove'")
file(RENAME ${made} ${msi})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
