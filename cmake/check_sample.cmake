# cmake -DTOOL=... -DINPUT=... -DEXPECTED=... -DWORK=... -P check_sample.cmake
# Runs the tool on INPUT in a fresh WORK directory: status 0, nothing on
# standard error, and tmp.ini byte for byte as EXPECTED.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${TOOL}" "${INPUT}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT status STREQUAL "0" OR NOT err STREQUAL "" OR NOT out STREQUAL "")
  message(FATAL_ERROR "status ${status}, standard output '${out}', standard error '${err}'")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/tmp.ini" "${EXPECTED}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${WORK}/tmp.ini differs from ${EXPECTED}")
endif()
file(REMOVE_RECURSE "${WORK}")
