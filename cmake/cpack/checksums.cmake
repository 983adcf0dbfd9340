# Run by cpack once it has made the packages: writes SHA256SUMS, in the format
# sha256sum -c reads, beside the packages of this version. cpack runs each
# generator in turn and copies its package out only after this script, so the
# list holds the packages just made, from where they are now, and those of the
# same version already in the folder.
set(folder ${CPACK_OUTPUT_FILE_PREFIX})
# A Debian package names its version after an underscore, the others after a
# hyphen; the version itself ends at the next one, or, in the source tarball's
# name, at its extension.
set(releases "${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_" "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-"
  "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}.tar.gz")
file(GLOB packages LIST_DIRECTORIES false
  ${folder}/*.deb ${folder}/*.rpm ${folder}/*.tar.gz)
set(names "")
foreach(package IN LISTS packages CPACK_PACKAGE_FILES)
  cmake_path(GET package FILENAME name)
  foreach(release IN LISTS releases)
    string(FIND "${name}" "${release}" at)
    if(at EQUAL 0)
      list(APPEND names ${name})
      set(path_of_${name} ${package})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${path_of_${name}} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
