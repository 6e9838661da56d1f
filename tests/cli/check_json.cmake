# Reads the JSON document of `traitement-images-batch check --json` with
# CMake's own parser: sample tiles, a broken tile whose name holds a quote,
# a backslash and a tab, and cells given twice; the tiles are 2 x 2, and
# quadrants 1 and 3 hold 2048 of them and 2 of the 4 given twice.
#   cmake -DBATCH=PROGRAM -DWORK=FOLDER -P check_json.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${BATCH}" sample "${WORK}/tiles" --count 4100 --size 2 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sample: ${status}")
endif()
set(odd "${WORK}/tiles/odd \"name\" \\ and\ttab.bmp")
file(WRITE "${odd}" "BM")

execute_process(COMMAND "${BATCH}" check --json --quadrants 13 --scan "${WORK}/tiles"
                OUTPUT_VARIABLE json RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "check exited with ${status}, not 1")
endif()

function(expect what expected)
  string(JSON value ERROR_VARIABLE error GET "${json}" ${ARGN})
  if(error)
    message(FATAL_ERROR "${what}: ${error}\n${json}")
  endif()
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${what}: '${value}', not '${expected}'")
  endif()
endfunction()

expect("version" "${VERSION}" version)
expect("entries" 4101 entries)
expect("ok" OFF ok)
expect("first ticked" 1 ticked 0)
expect("second ticked" 3 ticked 1)
expect("quadrant" 1 quadrants 0 quadrant)
expect("filled" 1024 quadrants 0 filled)
expect("the failing entry" "${odd}" failures 0 entry)
expect("its message" "Stream read error" failures 0 message)
string(JSON missing LENGTH "${json}" quadrants 1 missing)
string(JSON duplicates LENGTH "${json}" quadrants 1 duplicates)
string(JSON sizes LENGTH "${json}" sizes)
string(JSON failures LENGTH "${json}" failures)
if(NOT missing EQUAL 0 OR duplicates EQUAL 0 OR NOT sizes EQUAL 2050 OR NOT failures EQUAL 1)
  message(FATAL_ERROR "missing ${missing}, duplicates ${duplicates}, sizes ${sizes}, failures ${failures}")
endif()
