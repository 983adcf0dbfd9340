# Run by cpack once it has staged the install, before it packs it. CMake makes
# each folder of the install with mkdir and the mode of
# CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, which the kernel masks with the
# umask of whoever runs cpack, and never sets the mode again: under umask 077
# every folder would be 0700 in every package. The staged tree is set outright
# instead: folders 0755, files 0644, and 0755 those their owner may run, so that
# the packages are the same whatever the umask.
find_program(VANDRIL_FIND find REQUIRED)
find_program(VANDRIL_CHMOD chmod REQUIRED)
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
execute_process(
  COMMAND ${VANDRIL_FIND} ${stage} -mindepth 1 -type d -exec ${VANDRIL_CHMOD} 0755 {} +
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${VANDRIL_FIND} ${stage} -type f -perm -u+x -exec ${VANDRIL_CHMOD} 0755 {} +
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${VANDRIL_FIND} ${stage} -type f ! -perm -u+x -exec ${VANDRIL_CHMOD} 0644 {} +
  COMMAND_ERROR_IS_FATAL ANY)
