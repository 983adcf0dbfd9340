# What installs, and the Debian package made from it.

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# Modes are given outright, so that the umask of whoever builds or installs
# cannot change them.
set(VANDRIL_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(VANDRIL_PROGRAM_MODE OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
  DEPENDS ${VANDRIL_MAN_TEMPLATE} ${VANDRIL_MAN_SCRIPT} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/compressed.cmake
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

# The changelog is kept by hand in CHANGELOG.md and shipped in Debian's format,
# compressed like the manual page.
set(CPACK_PACKAGE_CONTACT "vandril developers <dev@vandril.invalid>")
set(VANDRIL_CHANGELOG_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/changelog.cmake)
set(VANDRIL_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VANDRIL_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    -DOUTPUT=${VANDRIL_CHANGELOG} -DPACKAGE=${PROJECT_NAME}
    -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -DGZIP=${GZIP_EXECUTABLE} -P ${VANDRIL_CHANGELOG_SCRIPT}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${VANDRIL_CHANGELOG_SCRIPT}
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/compressed.cmake
  VERBATIM)
add_custom_target(vandril_changelog ALL DEPENDS ${VANDRIL_CHANGELOG})

# The machine-readable copyright file takes its notice and licence text from
# LICENSE, so the two cannot drift apart. In a field, each line of the text is
# indented by one space and an empty line is written as a lone full stop.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE VANDRIL_LICENSE)
if(NOT VANDRIL_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not hold a copyright notice followed by the Expat licence")
endif()
set(VANDRIL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" VANDRIL_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " VANDRIL_LICENSE_TEXT " ${VANDRIL_LICENSE_TEXT}")
configure_file(packaging/copyright.in copyright @ONLY)

install(TARGETS vandril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} PERMISSIONS ${VANDRIL_PROGRAM_MODE})
install(FILES README.md docs/METHODOLOGY.md ${CMAKE_CURRENT_BINARY_DIR}/copyright ${VANDRIL_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS ${VANDRIL_FILE_MODE})
# Each where Debian's shell looks for completions.
install(FILES completions/vandril.bash RENAME vandril
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions PERMISSIONS ${VANDRIL_FILE_MODE})
install(FILES completions/_vandril
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions PERMISSIONS ${VANDRIL_FILE_MODE})
install(FILES completions/vandril.fish
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d PERMISSIONS ${VANDRIL_FILE_MODE})
# lintian's overrides mean something only in the Debian package: a plain install
# leaves them out, and CPack below installs them as well as the rest.
install(FILES packaging/lintian-overrides RENAME vandril
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides PERMISSIONS ${VANDRIL_FILE_MODE}
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME vandril)
set(CPACK_PACKAGE_VENDOR "The vandril developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line front end of the vandril daemon")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};debian;/")
# Without a mode, the directories CPack makes for the package follow the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VANDRIL_PROGRAM_MODE})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-time.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb-modes.cmake)
set(CPACK_VANDRIL_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
if(NOT VANDRIL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
