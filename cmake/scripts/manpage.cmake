# Writes the manual page, compressed as Debian ships manual pages. The page is
# the same for every install: it names the documentation folder by its place
# under the prefix, is dated by the release of its version in the changelog, and
# its NAME line is project()'s description.
#     cmake -DTEMPLATE=vandril.1.in -DOUTPUT=vandril.1.gz -DDOCDIR=share/doc/vandril
#           -DPROJECT_VERSION=VERSION -DPROJECT_DESCRIPTION=TEXT -DCHANGELOG=CHANGELOG.md
#           -DGZIP=gzip -P manpage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compressed.cmake)
vandril_require(TEMPLATE OUTPUT DOCDIR PROJECT_VERSION PROJECT_DESCRIPTION CHANGELOG GZIP)

if(IS_ABSOLUTE "${DOCDIR}")
  message(FATAL_ERROR "The manual page names the documentation under the prefix, "
    "so CMAKE_INSTALL_DOCDIR must be relative to it, not ${DOCDIR}")
endif()

file(READ ${CHANGELOG} changelog)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT changelog MATCHES "\n## \\[${version_pattern}\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\n")
  message(FATAL_ERROR "${CHANGELOG} has no release ${PROJECT_VERSION} with its date "
    "(a line \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"), which dates the manual page")
endif()
set(RELEASE_DATE ${CMAKE_MATCH_1})

# The page quotes the path as a macro argument, where a backslash would start an
# escape, a double quote would end the argument, and a plain hyphen may print as
# a typographic one.
string(REPLACE "\\" "\\e" DOCDIR "${DOCDIR}")
string(REPLACE "\"" "\\(dq" DOCDIR "${DOCDIR}")
string(REPLACE "-" "\\-" DOCDIR "${DOCDIR}")

# A manual page's summary starts with a small letter, as Debian's do; a
# backslash in it would start an escape.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 initial)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
string(TOLOWER "${initial}" initial)
string(REPLACE "\\" "\\e" SUMMARY "${initial}${rest}")

file(READ ${TEMPLATE} page)
string(CONFIGURE "${page}" page @ONLY)
vandril_write_compressed("${page}")
