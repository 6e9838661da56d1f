# Every test of a built tree, as ctest lists it: each name once, and each of
# letters, digits and "_./-" only, so that the full name from a log, given to
# ctest -R, runs that test.
#   cmake -DCTEST=ctest -DTREE=build -P test_names.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CTEST} --test-dir ${TREE} -N
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed:\n${listed}")
endif()
# A ";" would split the list below: each becomes a character no name may hold.
string(REPLACE ";" "?" listed "${listed}")
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listed}")
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no test:\n${listed}")
endif()
set(names)
set(failures)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
  if(NOT name MATCHES "^[A-Za-z0-9_./-]+$")
    string(APPEND failures "not a plain name: '${name}'\n")
  elseif(name IN_LIST names)
    string(APPEND failures "listed twice: ${name}\n")
  endif()
  list(APPEND names "${name}")
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${count} tests, each name plain and once")
