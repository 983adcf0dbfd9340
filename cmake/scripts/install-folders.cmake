# The first rule of every install, included by cmake_install.cmake and so run in
# its scope, with vandril_build_dir (the build tree) and vandril_install_folders
# (the folders the install writes into, relative to the prefix) set before.
#
# The prefix is taken once, as an absolute path with its empty parts, . and ..
# taken away, so that every rule after this one, and the lists, name each path
# one way. A relative prefix is the install's working folder's, as CMake takes
# it, which is the current source folder of this scope.
#
# CMake lists the files a plain install writes in install_manifest.txt, but not
# the folders it makes for them, and makes those with the umask of whoever
# installs (CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS too): under umask 077
# other users would find no manual page. So a plain install (no component, no
# staging DESTDIR) makes here, from the top down, each folder of the prefix
# that it is about to write into and lacks, each 0755, and lists them in
# install_list.txt, in the form of the tarball's installer, whose removal the
# uninstall target runs: a repeated install into the same prefix keeps those
# of the first, and an install into another prefix starts anew, as the
# manifest does. The list lies in the build tree, or in the folder that
# VANDRIL_INSTALL_LISTS names in the environment, where the tests' installs
# keep theirs so as to leave the user's own alone; a tree this user cannot
# write keeps no list. install-manifest.cmake, the last rule, adds the files,
# from what this leaves in vandril_lists, vandril_listed and vandril_looked_at.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE)
string(REGEX REPLACE "(.)/$" "\\1" CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(vandril_lists "${vandril_build_dir}")
if(NOT "$ENV{VANDRIL_INSTALL_LISTS}" STREQUAL "")
  set(vandril_lists "$ENV{VANDRIL_INSTALL_LISTS}")
endif()
set(vandril_list "${vandril_lists}/install_list.txt")
set(vandril_plain OFF)
if(NOT CMAKE_INSTALL_COMPONENT AND "$ENV{DESTDIR}" STREQUAL "")
  set(vandril_plain ON)
endif()
set(vandril_listed OFF)
if(vandril_plain)
  execute_process(COMMAND test -w "${vandril_lists}" RESULT_VARIABLE vandril_unwritable)
  if(NOT vandril_unwritable)
    set(vandril_listed ON)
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
list(REMOVE_DUPLICATES vandril_new_folders)
list(SORT vandril_new_folders)

if(vandril_plain)
  foreach(vandril_folder IN LISTS vandril_new_folders)
    file(MAKE_DIRECTORY "${vandril_folder}")
    file(CHMOD "${vandril_folder}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()

if(vandril_listed)
  set(vandril_lines "prefix ${CMAKE_INSTALL_PREFIX}")
  if(EXISTS "${vandril_list}")
    file(STRINGS "${vandril_list}" vandril_earlier)
    list(GET vandril_earlier 0 vandril_earlier_prefix)
    if(vandril_earlier_prefix STREQUAL vandril_lines)
      list(FILTER vandril_earlier INCLUDE REGEX "^folder ")
      list(APPEND vandril_lines ${vandril_earlier})
    endif()
  endif()
  list(TRANSFORM vandril_new_folders PREPEND "folder " OUTPUT_VARIABLE vandril_made)
  list(APPEND vandril_lines ${vandril_made})
  list(REMOVE_DUPLICATES vandril_lines)
  list(JOIN vandril_lines "\n" vandril_lines)
  file(WRITE "${vandril_list}" "${vandril_lines}\n")
endif()
