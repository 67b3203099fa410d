# cmake -P script: puppeteer-core for the browser test, installed from the committed lock file
# into the build folder when it is not there yet. Arguments: SOURCE (this folder), NODE_DIR.
if(EXISTS ${NODE_DIR}/node_modules/puppeteer-core/package.json AND
   NOT ${SOURCE}/package-lock.json IS_NEWER_THAN ${NODE_DIR}/node_modules/.package-lock.json)
  return()
endif()
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${NODE_DIR})
execute_process(COMMAND npm ci --no-audit --no-fund WORKING_DIRECTORY ${NODE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${NODE_DIR}")
endif()
