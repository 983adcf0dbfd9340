# Removes a plain install, run by the uninstall target as
#     cmake -DLISTS=BUILD_DIR -DINSTALLER=packaging/install.sh -P uninstall.cmake
# from the list that the install kept in LISTS (or in the folder that
# VANDRIL_INSTALL_LISTS names in the environment), install_list.txt, which is
# in the form of the tarball's installer: that installer's own removal deletes
# what it names, and the list once all is gone, and keeps a folder that holds
# what another program put there since, saying so. CMake's manifest goes with
# the list.
cmake_minimum_required(VERSION 3.25)
if(NOT "$ENV{VANDRIL_INSTALL_LISTS}" STREQUAL "")
  set(LISTS "$ENV{VANDRIL_INSTALL_LISTS}")
endif()
set(list "${LISTS}/install_list.txt")
if(NOT EXISTS "${list}")
  message(FATAL_ERROR "Nothing to remove: ${list} does not exist (no plain install was made from here)")
endif()
file(STRINGS "${list}" prefix LIMIT_COUNT 1)
if(NOT prefix MATCHES "^prefix (/.*)$")
  message(FATAL_ERROR "${list} does not start with the prefix of its install")
endif()
execute_process(COMMAND sh "${INSTALLER}" --uninstall "--prefix=${CMAKE_MATCH_1}" "--list=${list}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The removal failed; ${list} is kept")
endif()
file(REMOVE "${LISTS}/install_manifest.txt")
