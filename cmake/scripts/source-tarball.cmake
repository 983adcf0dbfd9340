# Writes the source tarball, NAME-VERSION.tar.gz in OUTPUT_DIR: one top folder
# NAME-VERSION/ holding exactly the files git tracks at the last commit, in git's
# order, which is that of their names, owned by 0/0, each with the commit's time,
# and compressed with no name or time stamp, so that any clone of one commit gives
# the same bytes. export-subst writes the commit's time into the tarball's
# packaging/commit-time, from which a build there stamps its packages.
#     cmake -DSOURCE_DIR=. -DOUTPUT_DIR=dist -DNAME=vandril -DVERSION=0.0.10 -P source-tarball.cmake
# Run by cpack once it has made the packages, it writes the tarball beside them
# when the release asks for it (CPACK_VANDRIL_SOURCE_TARBALL, set by the package
# preset), with the tarball of the binary, before the checksums are written.
if(DEFINED CPACK_GENERATOR)
  if(NOT CPACK_GENERATOR STREQUAL "TGZ" OR NOT CPACK_VANDRIL_SOURCE_TARBALL)
    return()
  endif()
  set(SOURCE_DIR ${CPACK_VANDRIL_SOURCE_DIR})
  set(OUTPUT_DIR ${CPACK_OUTPUT_FILE_PREFIX})
  set(NAME ${CPACK_PACKAGE_NAME})
  set(VERSION ${CPACK_PACKAGE_VERSION})
endif()
foreach(variable SOURCE_DIR OUTPUT_DIR NAME VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "source-tarball.cmake needs -D${variable}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../modules/source-time.cmake)
find_program(VANDRIL_GZIP gzip REQUIRED)
file(REAL_PATH "${SOURCE_DIR}" source)
vandril_is_checkout(${source} checkout)
if(NOT checkout)
  message(STATUS "${source} is not a git checkout: no source tarball is written")
  return()
endif()
# The tarball holds the last commit, and the packages beside it the tree as it
# was built: with changes to tracked files not yet committed, one SHA256SUMS
# would list binaries and sources of two different trees. When VANDRIL_CI is
# set and not empty, as the project's CI sets it, that is refused; elsewhere it
# is said. git status would take the index's lock to write back what it learns
# of the files, which a release must not do in the clone it reads.
execute_process(COMMAND ${VANDRIL_GIT} --no-optional-locks -C ${source} status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(NOT changes STREQUAL "")
  set(changed "${source} has changes that are not committed, which the source tarball, "
    "made from the last commit, does not hold:\n${changes}")
  if(NOT "$ENV{VANDRIL_CI}" STREQUAL "")
    message(FATAL_ERROR ${changed} "VANDRIL_CI is set, so no source tarball is made of them.")
  endif()
  message(WARNING ${changed} "Commit them for a release whose sources are its binaries'.")
endif()
# git archive's own umask, 002, would make the members group-writable.
file(MAKE_DIRECTORY ${OUTPUT_DIR})
execute_process(
  COMMAND ${VANDRIL_GIT} -C ${source} -c tar.umask=022 archive --format=tar
    --prefix=${NAME}-${VERSION}/ HEAD
  COMMAND ${VANDRIL_GZIP} -9 -n
  OUTPUT_FILE ${OUTPUT_DIR}/${NAME}-${VERSION}.tar.gz
  COMMAND_ERROR_IS_FATAL ANY)
