# The build test: builds the tree, then checks that the GoogleTest cases that
# ctest runs are those of the runner it has just built. ctest lists the cases
# when it starts, from the runner it finds then; a case added since that runner
# was built would not run, and one removed would pass without running. So when
# the build changed the list, this test fails, saying that ctest must run again,
# which lists the cases of the new runner. RUNNER is empty where there is none.
#     cmake -DBINARY_DIR=DIR -DCONFIG=CONFIG -DRUNNER=PATH -P build.cmake
cmake_minimum_required(VERSION 3.25)
foreach(name IN ITEMS BINARY_DIR CONFIG)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${CMAKE_SCRIPT_MODE_FILE} needs -D${name}")
  endif()
endforeach()

function(list_cases runner variable)
  execute_process(COMMAND ${runner} --gtest_list_tests
    OUTPUT_VARIABLE cases RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${runner} --gtest_list_tests failed: ${status}")
  endif()
  set(${variable} "${cases}" PARENT_SCOPE)
endfunction()

set(listed "")
if(RUNNER AND EXISTS ${RUNNER})
  list_cases(${RUNNER} listed)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --config ${CONFIG}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build failed")
endif()
if(RUNNER)
  list_cases(${RUNNER} built)
  if(NOT built STREQUAL listed)
    message(FATAL_ERROR "This build changed the GoogleTest cases after ctest had "
      "listed them, so ctest runs the cases of the runner it found, not of the one "
      "just built: run ctest again to run the cases as the sources now have them.")
  endif()
endif()
