# What installs, and the Debian package made from it.

# Debian ships manual pages compressed; -n keeps the archive free of a time stamp.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
configure_file(docs/vandril.1.in vandril.1 @ONLY)
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/vandril.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/vandril.1 > ${man_page}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vandril.1
  VERBATIM)
add_custom_target(vandril_man ALL DEPENDS ${man_page})

install(TARGETS vandril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
