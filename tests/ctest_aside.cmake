# ctest over the tests of a built tree, through a copy of the tree's
# CTestTestfile.cmake files (which name each test's program where it is):
# ctest writes its logs beside the files it reads, and those of a run under
# way in the tree are left alone. A test that gives no working folder of its
# own runs in the copy.
#   include(ctest_aside.cmake) for ctest_aside(), or, to run the tests that
#   carry the label LABEL:
#   cmake -DCTEST=ctest -DTREE=build -DCOPY=folder -DLABEL=label -P ctest_aside.cmake
cmake_minimum_required(VERSION 3.25)

# Copies the CTestTestfile.cmake of `dir` below `tree`, and of every folder
# it names with subdirs(), into the same place below `copy`.
function(_ti_copy_test_files tree copy dir)
  set(file "${tree}/${dir}/CTestTestfile.cmake")
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(COPY "${file}" DESTINATION "${copy}/${dir}")
  file(STRINGS "${file}" lines REGEX "^subdirs\\(\"[^\"]*\"\\)$")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^subdirs\\(\"([^\"]*)\"\\)$" "\\1" sub "${line}")
    _ti_copy_test_files("${tree}" "${copy}" "${dir}/${sub}")
  endforeach()
endfunction()

# ctest_aside(TREE COPY RESULT OUTPUT [CTEST ARGS...]): runs ctest with the
# arguments over the tests of TREE from a fresh copy in COPY; its status
# into RESULT, what it printed into OUTPUT.
function(ctest_aside tree copy result output)
  file(REMOVE_RECURSE "${copy}")
  _ti_copy_test_files("${tree}" "${copy}" ".")
  execute_process(COMMAND ${CTEST} --test-dir "${copy}" ${ARGN}
                  OUTPUT_VARIABLE printed ERROR_VARIABLE printed RESULT_VARIABLE status)
  set(${result} "${status}" PARENT_SCOPE)
  set(${output} "${printed}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED LABEL)
  ctest_aside("${TREE}" "${COPY}" status printed -L "^${LABEL}$" --output-on-failure --no-tests=error)
  message("${printed}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tests labelled ${LABEL} failed")
  endif()
endif()
