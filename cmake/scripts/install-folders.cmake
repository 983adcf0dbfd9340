# The first rule of every install, included by cmake_install.cmake and so run in
# its scope, with vandril_build_dir (the build tree) and vandril_install_folders
# (the folders the install writes into, relative to the prefix) set before.
#
# CMake lists the files a plain install writes in install_manifest.txt, but not
# the folders it makes for them, and makes those with the umask of whoever
# installs: under umask 077 other users would find no manual page. So a plain
# install (no component, no staging DESTDIR) makes here, from the top down,
# each folder of the prefix that it is about to write into and lacks, each
# 0755, and adds them to install_folders.txt, deepest first, for the uninstall
# target: a repeated install adds none and keeps those of the first, and an
# install into another prefix drops those of the last, as the manifest does.
# Both lists lie in the build tree, or in the folder that VANDRIL_INSTALL_LISTS
# names in the environment, where the tests' installs keep theirs so as to
# leave the user's own alone; a tree this user cannot write keeps no list.
# install-manifest.cmake, the last rule, reads what this leaves in
# vandril_lists, vandril_folders_kept and vandril_looked_at.
set(vandril_lists "${vandril_build_dir}")
if(NOT "$ENV{VANDRIL_INSTALL_LISTS}" STREQUAL "")
  set(vandril_lists "$ENV{VANDRIL_INSTALL_LISTS}")
endif()
set(vandril_folders_list "${vandril_lists}/install_folders.txt")
set(vandril_plain OFF)
if(NOT CMAKE_INSTALL_COMPONENT AND "$ENV{DESTDIR}" STREQUAL "")
  set(vandril_plain ON)
endif()
set(vandril_folders_kept OFF)
if(vandril_plain)
  execute_process(COMMAND test -w "${vandril_lists}" RESULT_VARIABLE vandril_unwritable)
  if(NOT vandril_unwritable)
    set(vandril_folders_kept ON)
  endif()
endif()

set(vandril_looked_at)
set(vandril_new_folders)
foreach(vandril_folder IN LISTS vandril_install_folders)
  cmake_path(ABSOLUTE_PATH vandril_folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  list(APPEND vandril_looked_at "${vandril_folder}")
  while(NOT IS_DIRECTORY "${vandril_folder}")
    list(APPEND vandril_new_folders "${vandril_folder}")
    cmake_path(GET vandril_folder PARENT_PATH vandril_folder)
  endwhile()
endforeach()

if(vandril_plain)
  set(vandril_top_down ${vandril_new_folders})
  list(SORT vandril_top_down)
  foreach(vandril_folder IN LISTS vandril_top_down)
    file(MAKE_DIRECTORY "${vandril_folder}")
    file(CHMOD "${vandril_folder}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()

if(vandril_folders_kept)
  set(vandril_kept)
  set(vandril_listed)
  if(EXISTS "${vandril_folders_list}")
    file(STRINGS "${vandril_folders_list}" vandril_listed)
  endif()
  cmake_path(SET vandril_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
  foreach(vandril_folder IN LISTS vandril_listed)
    string(FIND "${vandril_folder}/" "${vandril_prefix}" vandril_at)
    if(vandril_at EQUAL 0)
      list(APPEND vandril_kept "${vandril_folder}")
    endif()
  endforeach()
  list(APPEND vandril_kept ${vandril_new_folders})
  list(REMOVE_DUPLICATES vandril_kept)
  list(SORT vandril_kept ORDER DESCENDING)
  list(JOIN vandril_kept "\n" vandril_lines)
  file(WRITE "${vandril_folders_list}" "${vandril_lines}")
endif()
