# What installs, and the Debian package made from it.

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# Modes are given outright, so that the umask of whoever builds or installs
# cannot change them.
set(VANDRIL_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The manual page names the installed documentation, whose place depends on the
# prefix of each install: CPack installs with /usr whatever this tree was
# configured with. So one script writes both the page of the build tree, for the
# configured prefix, and the installed page, at install time for its prefix.
set(VANDRIL_MAN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manpage.cmake)
set(VANDRIL_MAN_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/docs/vandril.1.in)
set(VANDRIL_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/vandril.1.gz)
add_custom_command(OUTPUT ${VANDRIL_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${VANDRIL_MAN_TEMPLATE} -DOUTPUT=${VANDRIL_MAN_PAGE}
    -DDOCDIR=${CMAKE_INSTALL_FULL_DOCDIR} -DPROJECT_VERSION=${PROJECT_VERSION}
    -DGZIP=${GZIP_EXECUTABLE} -P ${VANDRIL_MAN_SCRIPT}
  DEPENDS ${VANDRIL_MAN_TEMPLATE} ${VANDRIL_MAN_SCRIPT}
  VERBATIM)
add_custom_target(vandril_man ALL DEPENDS ${VANDRIL_MAN_PAGE})

# Installs may run side by side (CPack's and a plain one, say), so each writes
# its page in a folder of its own.
list(JOIN VANDRIL_FILE_MODE " " VANDRIL_FILE_MODE_WORDS)
string(CONFIGURE [=[
set(vandril_docdir [==[@CMAKE_INSTALL_DOCDIR@]==])
set(vandril_mandir [==[@CMAKE_INSTALL_MANDIR@]==])
cmake_path(ABSOLUTE_PATH vandril_docdir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
cmake_path(ABSOLUTE_PATH vandril_mandir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
string(RANDOM LENGTH 16 vandril_stage)
set(vandril_build [==[@CMAKE_CURRENT_BINARY_DIR@]==])
set(vandril_stage "${vandril_build}/man-install-${vandril_stage}")
execute_process(COMMAND "${CMAKE_COMMAND}"
    [==[-DTEMPLATE=@VANDRIL_MAN_TEMPLATE@]==] "-DOUTPUT=${vandril_stage}/vandril.1.gz"
    "-DDOCDIR=${vandril_docdir}" [==[-DPROJECT_VERSION=@PROJECT_VERSION@]==]
    [==[-DGZIP=@GZIP_EXECUTABLE@]==] -P [==[@VANDRIL_MAN_SCRIPT@]==]
  COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${vandril_stage}/vandril.1.gz" DESTINATION "${vandril_mandir}/man1"
  PERMISSIONS @VANDRIL_FILE_MODE_WORDS@)
file(REMOVE_RECURSE "${vandril_stage}")
]=] VANDRIL_INSTALL_MAN_PAGE @ONLY)
install(CODE "${VANDRIL_INSTALL_MAN_PAGE}")

install(TARGETS vandril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md docs/METHODOLOGY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vandril)
set(CPACK_PACKAGE_VENDOR "The vandril developers")
set(CPACK_PACKAGE_CONTACT "vandril developers <dev@vandril.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line front end of the vandril daemon")
set(CPACK_PACKAGE_DESCRIPTION
  "vandril answers with its version, its usage or a status line saying that the daemon runtime is not yet implemented; the runtime lands in later tiers.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
if(NOT VANDRIL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
