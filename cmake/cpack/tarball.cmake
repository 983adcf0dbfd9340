# Run by cpack once it has made the packages. CPack's tarball lists its members
# in the order the file system gives them and carries the owners and times of
# the staged files, and CMake 3.25 gives it no setting for either, so the
# tarball is packed again by tar, from the staged /usr/local, as a repeatable
# archive: members sorted by name, owned by root, each with the time in
# SOURCE_DATE_EPOCH, and compressed with no name or time stamp.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
find_program(VANDRIL_TAR tar REQUIRED)
find_program(VANDRIL_GZIP gzip REQUIRED)
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${stage})
  message(FATAL_ERROR "no staged install in ${stage}")
endif()
set(stamp "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(stamp --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${VANDRIL_TAR} --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner
      --mode=go-w ${stamp} --directory=${stage} --transform=s,^\\.,${CPACK_PACKAGE_FILE_NAME}, .
    COMMAND ${VANDRIL_GZIP} -9 -n
    OUTPUT_FILE ${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
