# Read by cpack before it packages. CPack stamps every member of the package with
# the time in SOURCE_DATE_EPOCH, or else with the current time. Without one, the
# time the source tree was committed serves, so that packaging one commit twice
# gives one package; a tree with no such time keeps CPack's current time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  include(${CPACK_VANDRIL_SOURCE_DIR}/cmake/modules/source-time.cmake)
  vandril_source_time(${CPACK_VANDRIL_SOURCE_DIR} epoch)
  if(epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()

# A source package holds the tree as it stands: the steps of the binary packages
# don't apply to it.
if(CPACK_SOURCE_INSTALLED_DIRECTORIES)
  set(CPACK_PRE_BUILD_SCRIPTS "")
  set(CPACK_POST_BUILD_SCRIPTS "")
  return()
endif()

# CPack stages in _CPack_Packages of the folder it writes the packages to, and
# leaves it there: a release folder would hold the staging beside the release.
# The packages go to that folder, and the staging beside it, to NAME.staging for
# a folder NAME, which a packing into that folder again reuses. rpmbuild takes no
# path with a space (CPackRPM refuses a staging folder whose path has one), so a
# folder whose path has a space stages in the system's temporary folder instead.
if(NOT CPACK_OUTPUT_FILE_PREFIX)
  set(CPACK_OUTPUT_FILE_PREFIX ${CPACK_PACKAGE_DIRECTORY})
  if(NOT CPACK_PACKAGE_DIRECTORY MATCHES " ")
    set(CPACK_PACKAGE_DIRECTORY ${CPACK_PACKAGE_DIRECTORY}.staging)
  else()
    string(SHA256 folder "${CPACK_PACKAGE_DIRECTORY}")
    string(SUBSTRING ${folder} 0 16 folder)
    set(temporary /tmp)
    if(NOT "$ENV{TMPDIR}" STREQUAL "")
      set(temporary $ENV{TMPDIR})
    endif()
    set(CPACK_PACKAGE_DIRECTORY ${temporary}/vandril-cpack-${folder})
  endif()
endif()

# Each kind of package installs the components of its own form.
if(NOT DEFINED CPACK_VANDRIL_COMPONENTS_${CPACK_GENERATOR})
  message(FATAL_ERROR "vandril makes DEB, RPM and TGZ packages, not ${CPACK_GENERATOR}")
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS CPACK_VANDRIL_COMPONENTS_${CPACK_GENERATOR})
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_VANDRIL_BUILD_DIR} ${CPACK_PACKAGE_NAME} ${component} /)
endforeach()
# The tarball is staged as an install into /usr/local, so that its manual page
# names the documentation where extracting it there puts it; cmake/cpack/tarball.cmake
# then packs that prefix's content under the tarball's one top folder.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr/local)
endif()

# CPack's notes, printed on every package, say nothing of this release: that a
# package of a static executable depends on no other, and that the RPM is built from
# the description CPack generates. The notes of these generators are left out, and
# their warnings and errors kept. CPackRPM prints its own warnings as notes, but
# only of settings that vandril doesn't use: a relocatable package and script files.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_DEPENDS
    AND NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(CMAKE_MESSAGE_LOG_LEVEL NOTICE)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CMAKE_MESSAGE_LOG_LEVEL WARNING)
endif()
