# Run by cpack once it has staged the install, before it packs it. Every staged
# file and folder takes the time in SOURCE_DATE_EPOCH, so that the RPM and the
# tarball, which keep the times of what they pack, are repeatable whatever the
# times of the source tree and the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
find_program(VANDRIL_FIND find REQUIRED)
find_program(VANDRIL_TOUCH touch REQUIRED)
execute_process(
  COMMAND ${VANDRIL_FIND} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
    -exec ${VANDRIL_TOUCH} --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
