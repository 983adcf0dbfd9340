# The last rule of every install, included by cmake_install.cmake and so run in
# its scope, after install-folders.cmake: it adds the files installed to the
# list. A file outside the folders that the first rule looked at would leave,
# once removed, a folder that no list names. Where the list goes elsewhere than
# the build tree, the manifest goes with it, and vandril_manifest_elsewhere asks
# the rule that included this to end the install before CMake writes its own in
# the build tree.
set(vandril_manifest_elsewhere OFF)
if(vandril_listed)
  set(vandril_lines)
  foreach(vandril_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    cmake_path(GET vandril_file PARENT_PATH vandril_parent)
    # cmake_install.cmake sets no policies, so if() has no IN_LIST here.
    list(FIND vandril_looked_at "${vandril_parent}" vandril_at)
    if(vandril_at LESS 0)
      message(FATAL_ERROR "${vandril_file} lies outside the folders whose making "
        "install_list.txt records: add its folder to VANDRIL_INSTALL_FOLDERS")
    endif()
    string(APPEND vandril_lines "file ${vandril_file}\n")
  endforeach()
  file(APPEND "${vandril_list}" "${vandril_lines}")
endif()
if(NOT CMAKE_INSTALL_COMPONENT AND NOT vandril_lists STREQUAL vandril_build_dir)
  if(vandril_listed)
    list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" vandril_lines)
    file(WRITE "${vandril_lists}/install_manifest.txt" "${vandril_lines}")
  endif()
  set(vandril_manifest_elsewhere ON)
endif()
