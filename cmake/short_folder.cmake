# For a test script (cmake -P): a folder of its own at a short path, made 0700 by mktemp -d in
# $TMPDIR or /tmp, for what a build tree deep in a long checkout cannot hold: a socket's path
# (108 bytes) and a photo base path (250 bytes). kesto_remove_short_folder removes it at the end;
# in a suite's private /tmp (tools/private-tmp) nothing of it outlives the run, killed or not.
function(kesto_short_folder var)
  execute_process(COMMAND mktemp -d -t kesto-XXXXXX OUTPUT_VARIABLE folder RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "mktemp -d could not make a short folder (${status})")
  endif()
  set(${var} ${folder} PARENT_SCOPE)
endfunction()

function(kesto_remove_short_folder folder)
  file(REMOVE_RECURSE ${folder})
endfunction()
