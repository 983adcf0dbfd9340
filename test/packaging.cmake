# The shell tests of what installs and of the packages. Each runs the cmake
# and cpack that configured this tree, not whichever comes first on the path.
add_test(NAME install
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/install.sh
    ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
add_test(NAME manpage
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/manpage.sh
    ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
    ${CMAKE_INSTALL_FULL_DOCDIR})
add_test(NAME package
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/package.sh
    ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR})
add_test(NAME lintian
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/lintian.sh
    ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})
foreach(shell bash zsh fish)
  add_test(NAME completions-${shell}
    COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/completions.sh
      ${shell} ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR})
endforeach()
add_test(NAME tarball
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tarball.sh
    ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
add_test(NAME rpm
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/rpm.sh
    ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}
    ${VANDRIL_STATIC})
add_test(NAME checksums
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/checksums.sh
    ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
add_test(NAME reproducible
  COMMAND ${BASH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.sh
    ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_COMPILER})
set_tests_properties(install manpage package lintian completions-bash completions-zsh
  completions-fish tarball rpm checksums reproducible PROPERTIES SKIP_RETURN_CODE 77)
# A shell that waits for input it never gets must fail the suite, not hang it.
set_tests_properties(completions-bash completions-zsh completions-fish PROPERTIES TIMEOUT 120)
