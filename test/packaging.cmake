# The shell tests of what installs and of the packages. Each runs the cmake
# and cpack that configured this tree, not whichever comes first on the path.
vandril_shell_test(install install.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
  ${VANDRIL_INSTALL_LAYOUT})
vandril_shell_test(install-layout install-layout.sh ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
  ${PROJECT_VERSION} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  -DVANDRIL_FREESTANDING=${VANDRIL_FREESTANDING} -DVANDRIL_STATIC=${VANDRIL_STATIC})
vandril_shell_test(distribution-link distribution-link.sh ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
vandril_shell_test(manpage manpage.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
  $<TARGET_FILE:vandril> ${PROJECT_VERSION} ${PROJECT_DESCRIPTION} ${CMAKE_INSTALL_DOCDIR}
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
vandril_shell_test(package package.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
  ${PROJECT_SOURCE_DIR} ${VANDRIL_STATIC})
vandril_shell_test(lintian lintian.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})
foreach(shell bash zsh fish)
  vandril_shell_test(completions-${shell} completions.sh ${shell} ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
    ${VANDRIL_INSTALL_LAYOUT})
endforeach()
vandril_shell_test(tarball tarball.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
  ${PROJECT_VERSION} ${VANDRIL_INSTALL_LAYOUT})
vandril_shell_test(rpm rpm.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
  ${PROJECT_SOURCE_DIR} ${VANDRIL_STATIC})
vandril_shell_test(checksums checksums.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
vandril_shell_test(removal removal.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
  ${PROJECT_SOURCE_DIR})
# Those that make packages take seconds each, the longest ten or more when the
# machine is busy.
set_tests_properties(install-layout manpage package lintian tarball rpm checksums removal PROPERTIES TIMEOUT 180)
# Built again as this tree is configured, so that it proves this build.
vandril_shell_test(reproducible reproducible.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
  ${PROJECT_SOURCE_DIR} $<CONFIG> -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}
  -DVANDRIL_FREESTANDING=${VANDRIL_FREESTANDING}
  -DVANDRIL_STATIC=${VANDRIL_STATIC} -DVANDRIL_SANITIZE=${VANDRIL_SANITIZE})
# Three builds of the program, each packaged.
set_tests_properties(reproducible PROPERTIES TIMEOUT 600)
