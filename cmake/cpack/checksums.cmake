# Run by cpack once it has made the packages: writes SHA256SUMS beside them, one
# sha256sum over this version's packages in the folder, as scripts/publish
# writes it again. cpack runs each generator in turn and copies its package out
# only after this script, so the script copies it out first: the folder is then
# the one that cpack leaves, and the earlier generators' and workflows' packages
# of the version are listed from their own bytes there.
find_program(VANDRIL_SHA256SUM sha256sum REQUIRED)
set(folder ${CPACK_OUTPUT_FILE_PREFIX})
file(MAKE_DIRECTORY ${folder})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET package FILENAME name)
  file(COPY_FILE ${package} ${folder}/${name} ONLY_IF_DIFFERENT)
endforeach()
# A Debian package names its version after an underscore, the others after a
# hyphen; the version itself ends at the next one, or, in the source tarball's
# name, at its extension.
set(releases "${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_" "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-"
  "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}.tar.gz")
file(GLOB packages LIST_DIRECTORIES false RELATIVE ${folder}
  ${folder}/*.deb ${folder}/*.rpm ${folder}/*.tar.gz)
set(names "")
foreach(name IN LISTS packages)
  foreach(release IN LISTS releases)
    string(FIND "${name}" "${release}" at)
    if(at EQUAL 0)
      list(APPEND names ${name})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
execute_process(COMMAND ${VANDRIL_SHA256SUM} -- ${names}
  WORKING_DIRECTORY ${folder} OUTPUT_FILE ${folder}/SHA256SUMS.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${folder}/SHA256SUMS.new)
  message(FATAL_ERROR "sha256sum could not read the packages in ${folder}")
endif()
file(RENAME ${folder}/SHA256SUMS.new ${folder}/SHA256SUMS)
