# Run by cpack once it has staged the install, before it packs it. Every staged
# file and folder of the RPM takes the time in SOURCE_DATE_EPOCH, so that the
# RPM is repeatable whatever the times of the source tree and the build. CPack
# stamps the .deb's members itself, and tar the tarball's (cmake/cpack/tarball.cmake);
# rpm keeps the times of what it packs, and its clamp_mtime_to_source_date_epoch
# only lowers the later ones: a document that install() copies keeps the time
# its checkout gave it, which differs from one clone to the next.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR NOT CPACK_GENERATOR STREQUAL "RPM")
  return()
endif()
find_program(VANDRIL_FIND find REQUIRED)
find_program(VANDRIL_TOUCH touch REQUIRED)
execute_process(
  COMMAND ${VANDRIL_FIND} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
    -exec ${VANDRIL_TOUCH} --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
