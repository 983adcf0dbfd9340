# What installs, and the packages made from it.

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# What a plain install adds to the program: the project's own layout, or the one
# a Debian package's rules or an RPM's specfile want, which the components below
# describe. An RPM's specfile marks the licence with %license, which installs it
# itself, so the rpm layout is the upstream one without it.
set(VANDRIL_INSTALL_LAYOUT upstream CACHE STRING
  "What a plain cmake --install adds to the program: upstream, debian for a Debian package's own rules, or rpm for an RPM's specfile")
set_property(CACHE VANDRIL_INSTALL_LAYOUT PROPERTY STRINGS upstream debian rpm)
if(VANDRIL_INSTALL_LAYOUT STREQUAL "upstream")
  set(upstream_only "")
  set(licence_only "")
  set(debian_only EXCLUDE_FROM_ALL)
elseif(VANDRIL_INSTALL_LAYOUT STREQUAL "debian")
  set(upstream_only EXCLUDE_FROM_ALL)
  set(licence_only EXCLUDE_FROM_ALL)
  set(debian_only "")
elseif(VANDRIL_INSTALL_LAYOUT STREQUAL "rpm")
  set(upstream_only "")
  set(licence_only EXCLUDE_FROM_ALL)
  set(debian_only EXCLUDE_FROM_ALL)
else()
  message(FATAL_ERROR "VANDRIL_INSTALL_LAYOUT is upstream, debian or rpm, not ${VANDRIL_INSTALL_LAYOUT}")
endif()

# The folders a plain install writes into, relative to the prefix, which
# cmake/scripts/install-folders.cmake makes and lists for the uninstall target
# (see there), run as the first install rule, which also takes the prefix with
# its . and .. taken away for every rule after it.
set(VANDRIL_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
if(VANDRIL_INSTALL_LAYOUT STREQUAL "debian")
  list(APPEND VANDRIL_INSTALL_FOLDERS ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
else()
  list(APPEND VANDRIL_INSTALL_FOLDERS ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
endif()
install(CODE "set(vandril_build_dir [==[${PROJECT_BINARY_DIR}]==])
set(vandril_install_folders [==[${VANDRIL_INSTALL_FOLDERS}]==])
include([==[${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/install-folders.cmake]==])")

# The removal of a plain install, as CMake's FAQ has it, from the list above,
# by the tarball's installer: cmake --build BUILD_DIR --target uninstall.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DLISTS=${PROJECT_BINARY_DIR}
    -DINSTALLER=${CMAKE_CURRENT_SOURCE_DIR}/packaging/install.sh
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/uninstall.cmake
  VERBATIM)

# install() gives each file 0644 and the executable 0755, whatever the umask of
# whoever builds or installs and whatever the mode of the file installed; only
# the folders it makes follow the umask, which is why the first rule makes
# them first.

# The manual page names the documentation by its place under the prefix, so one
# page, written here once, is what every install and package ships. It is
# written again when project(), which gives its version and its NAME line,
# changes.
set(VANDRIL_MAN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/manpage.cmake)
set(VANDRIL_MAN_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/docs/vandril.1.in)
set(VANDRIL_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/vandril.1.gz)
add_custom_command(OUTPUT ${VANDRIL_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${VANDRIL_MAN_TEMPLATE} -DOUTPUT=${VANDRIL_MAN_PAGE}
    -DDOCDIR=${CMAKE_INSTALL_DOCDIR} -DPROJECT_VERSION=${PROJECT_VERSION}
    -DPROJECT_DESCRIPTION=${PROJECT_DESCRIPTION} -DCHANGELOG=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    -DGZIP=${GZIP_EXECUTABLE} -P ${VANDRIL_MAN_SCRIPT}
  DEPENDS ${VANDRIL_MAN_TEMPLATE} ${VANDRIL_MAN_SCRIPT} ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/CMakeLists.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/compressed.cmake
  VERBATIM)
add_custom_target(vandril_man ALL DEPENDS ${VANDRIL_MAN_PAGE})
install(FILES ${VANDRIL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog is kept by hand in CHANGELOG.md. Debian's package and the RPM
# each take it in their own format.
set(CPACK_PACKAGE_CONTACT "vandril developers <dev@vandril.invalid>")
set(VANDRIL_CHANGELOG_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/changelog.cmake)
set(VANDRIL_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
set(VANDRIL_RPM_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.rpm)
set(VANDRIL_RPM_RELEASE 1)
add_custom_command(OUTPUT ${VANDRIL_CHANGELOG} ${VANDRIL_RPM_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DFORMAT=debian -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    -DOUTPUT=${VANDRIL_CHANGELOG} -DPACKAGE=${PROJECT_NAME}
    -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -DGZIP=${GZIP_EXECUTABLE} -P ${VANDRIL_CHANGELOG_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -DFORMAT=rpm -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    -DOUTPUT=${VANDRIL_RPM_CHANGELOG} -DRELEASE=${VANDRIL_RPM_RELEASE}
    -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -P ${VANDRIL_CHANGELOG_SCRIPT}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${VANDRIL_CHANGELOG_SCRIPT}
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/compressed.cmake
  VERBATIM)
add_custom_target(vandril_changelog ALL DEPENDS ${VANDRIL_CHANGELOG} ${VANDRIL_RPM_CHANGELOG})

# The machine-readable copyright file takes its notice and licence text from
# LICENSE, so the two cannot drift apart. In a field, each line of the text is
# indented by one space and an empty line is written as a lone full stop.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE VANDRIL_LICENSE)
if(NOT VANDRIL_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not hold a copyright notice followed by the Expat licence")
endif()
set(VANDRIL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" VANDRIL_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " VANDRIL_LICENSE_TEXT " ${VANDRIL_LICENSE_TEXT}")
configure_file(packaging/copyright.in copyright @ONLY)

# What every install holds. The rest comes in the form of the system it is
# installed on, by components: debian, what a Debian system looks for, and deb,
# what the project's own Debian package adds as its distributor; upstream and
# licence, for a plain install and the tarball; tarball, its installer; rpm, the
# RPM's. The packages pick theirs below; a plain install, what
# VANDRIL_INSTALL_LAYOUT names.
install(TARGETS vandril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md docs/METHODOLOGY.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completions/vandril.bash RENAME vandril
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES completions/vandril.fish
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

# Debian's zsh looks in vendor-completions. A Debian package's licence is its
# copyright file, its changelog Debian's own format and its lintian overrides
# its own: a distribution writes them itself, while the project's package
# carries the project's, its licence machine-readable, and overrides only
# where lintian raises them, for a static PIE.
install(FILES completions/_vandril
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions
  COMPONENT debian ${debian_only})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${VANDRIL_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT deb EXCLUDE_FROM_ALL)
if(VANDRIL_STATIC)
  install(FILES packaging/lintian-overrides RENAME vandril
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    COMPONENT deb EXCLUDE_FROM_ALL)
endif()

# Elsewhere the changelog ships as written and zsh looks in site-functions. The
# licence lies beside the documents, except in the RPM, whose distributions keep
# licences in a tree of their own.
install(FILES CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT upstream ${upstream_only})
install(FILES completions/_vandril
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions
  COMPONENT upstream ${upstream_only})
install(FILES LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence ${licence_only})
# The tarball carries its own installer, at its top.
install(PROGRAMS packaging/install.sh DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
set(VANDRIL_RPM_LICENCE ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${PROJECT_NAME})
install(FILES LICENSE
  DESTINATION ${VANDRIL_RPM_LICENCE}
  COMPONENT rpm EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The vandril developers")
# The summary is the project's description, which starts with a capital as
# RPM's summaries do; Debian's don't.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 VANDRIL_INITIAL)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 VANDRIL_REST)
string(TOLOWER "${VANDRIL_INITIAL}" VANDRIL_INITIAL)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VANDRIL_INITIAL}${VANDRIL_REST}")
set(CPACK_RPM_PACKAGE_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/description.txt)
string(TOLOWER "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${VANDRIL_PROCESSOR}"
  CPACK_PACKAGE_FILE_NAME)
# Which components each kind of package holds; cmake/cpack/package-time.cmake picks
# the list of the generator that runs.
set(CPACK_VANDRIL_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_VANDRIL_COMPONENTS_DEB Unspecified debian deb)
set(CPACK_VANDRIL_COMPONENTS_RPM Unspecified upstream rpm)
set(CPACK_VANDRIL_COMPONENTS_TGZ Unspecified upstream licence tarball)
set(CPACK_STRIP_FILES ON)
# An install, cpack's included, installs what was built and builds nothing: the
# tests pack and install a tree while others run its program, and a build then
# would change what they test under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack/package-time.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack/stage-modes.cmake
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack/stamp.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack/deb-modes.cmake
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack/tarball.cmake ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/source-tarball.cmake
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack/checksums.cmake)
set(CPACK_VANDRIL_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
# Packages repeat only when they carry a fixed time; a tree that gives none is
# worth a word before anyone ships what it makes.
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/modules/source-time.cmake)
vandril_source_time(${CMAKE_CURRENT_SOURCE_DIR} VANDRIL_SOURCE_TIME)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT VANDRIL_SOURCE_TIME)
  message(WARNING "Packages made here will carry the build time and will not repeat: "
    "this tree is not a git checkout (or git is not installed), nor the source tarball, "
    "and SOURCE_DATE_EPOCH is not set. For packages that repeat, set SOURCE_DATE_EPOCH "
    "to a fixed time in seconds since 1970 (the release's commit time, say) when "
    "running cpack, or build from a git checkout or from the source tarball.")
endif()

# The packages carry the architecture of the processor they are built for, in
# each system's own name, whether the build is native or cross. 32-bit Arm is two
# Debian architectures, told apart by the ABI that passes floating-point values
# in registers (__ARM_PCS_VFP): armhf, whose baseline is ARMv7, and armel,
# ARMv5TE.
if(VANDRIL_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VANDRIL_PACKAGE_ARCH amd64 x86_64)
elseif(VANDRIL_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(VANDRIL_PACKAGE_ARCH arm64 aarch64)
elseif(VANDRIL_PROCESSOR STREQUAL "riscv64")
  set(VANDRIL_PACKAGE_ARCH riscv64 riscv64)
elseif(VANDRIL_PROCESSOR MATCHES "^(powerpc64le|ppc64le)$")
  set(VANDRIL_PACKAGE_ARCH ppc64el ppc64le)
elseif(VANDRIL_PROCESSOR STREQUAL "s390x")
  set(VANDRIL_PACKAGE_ARCH s390x s390x)
elseif(VANDRIL_PROCESSOR MATCHES "^i[3-6]86$")
  set(VANDRIL_PACKAGE_ARCH i386 i686)
elseif(VANDRIL_PROCESSOR MATCHES "^arm")
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("
#ifndef __ARM_PCS_VFP
#error soft-float calling convention
#endif
int main() { return 0; }" VANDRIL_ARM_HARD_FLOAT)
  if(VANDRIL_ARM_HARD_FLOAT)
    set(VANDRIL_PACKAGE_ARCH armhf armv7hl)
  else()
    set(VANDRIL_PACKAGE_ARCH armel armv5tel)
  endif()
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "No package architecture is known for ${VANDRIL_PROCESSOR}")
endif()
if(VANDRIL_PACKAGE_ARCH)
  list(GET VANDRIL_PACKAGE_ARCH 0 CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  list(GET VANDRIL_PACKAGE_ARCH 1 CPACK_RPM_PACKAGE_ARCHITECTURE)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
if(NOT VANDRIL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE ${VANDRIL_RPM_RELEASE})
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_CHANGELOG_FILE ${VANDRIL_RPM_CHANGELOG})
set(CPACK_RPM_USER_FILELIST "%license /usr/${VANDRIL_RPM_LICENCE}/LICENSE")
# The manual page names where the documentation is, so the package stays where it
# is put.
set(CPACK_PACKAGE_RELOCATABLE OFF)
# A static executable needs nothing installed, though RPM's scan of it would ask
# for a dynamic loader.
if(VANDRIL_STATIC)
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
endif()
# The package owns its own folders only; the shells' and the system's belong to
# the packages that made them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/bash-completion /usr/share/bash-completion/completions
  /usr/share/fish /usr/share/fish/vendor_completions.d
  /usr/share/licenses /usr/share/man /usr/share/man/man1
  /usr/share/zsh /usr/share/zsh/site-functions)
# The staged files go in as they are, with no stripping or recompression of
# rpmbuild's own, so that they are those of the other packages byte for byte.
# The build time and host are fixed for packaging to be repeatable, and the
# executable's build id adds no links to the package. rpmbuild writes the
# scripts of its stages into CPack's own folder, not into the system's
# /var/tmp.
set(CPACK_RPM_SPEC_MORE_DEFINE "\
%define _tmppath %_topdir/tmp
%define __spec_install_post %{nil}
%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define packager ${CPACK_PACKAGE_CONTACT}")

# The last rule checks the files against the folders of the first, adds them to
# the list, and writes the manifest where the list goes (see
# cmake/scripts/install-manifest.cmake).
# A return() in an included file ends that file only, so it is here.
install(CODE "include([==[${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/install-manifest.cmake]==])
if(vandril_manifest_elsewhere)
  return()
endif()")
include(CPack)
