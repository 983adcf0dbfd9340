# Run by cpack once it has made the packages. CPack gives each member of a .deb's
# ar archive the mode its file had in the staging folder, which follows the umask
# of whoever ran cpack, and has no setting for it. dpkg-deb builds each .deb
# again from what CPack's holds, as it builds any Debian package: members 0644,
# every file root's (--root-owner-group) with the mode CPack gave it, in the
# order of their names, stamped with the time in SOURCE_DATE_EPOCH, so that the
# package is the same whatever that umask and whoever packs it.
find_program(VANDRIL_DPKG_DEB dpkg-deb)
set(tree ${CPACK_TOPLEVEL_DIRECTORY}/deb-tree)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  if(NOT VANDRIL_DPKG_DEB)
    message(FATAL_ERROR "The Debian package is built by dpkg-deb, of Debian's dpkg, which is not installed")
  endif()
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${VANDRIL_DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${VANDRIL_DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${package}
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE_RECURSE ${tree})
