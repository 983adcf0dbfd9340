# Writes the manual page, naming the documentation directory of one install,
# compressed as Debian ships manual pages.
#     cmake -DTEMPLATE=vandril.1.in -DOUTPUT=vandril.1.gz -DDOCDIR=/usr/share/doc/vandril
#           -DPROJECT_VERSION=0.0.10 -DGZIP=gzip -P manpage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compressed.cmake)
vandril_require(TEMPLATE OUTPUT DOCDIR PROJECT_VERSION GZIP)

# The page quotes the path as one macro argument, where a backslash would start
# an escape, a double quote would end the argument, and a plain hyphen may print
# as a typographic one. A line too narrow for the path breaks it after a slash,
# where roff's \: allows a break and prints nothing.
string(REPLACE "\\" "\\e" VANDRIL_DOCDIR "${DOCDIR}")
string(REPLACE "\"" "\\(dq" VANDRIL_DOCDIR "${VANDRIL_DOCDIR}")
string(REPLACE "-" "\\-" VANDRIL_DOCDIR "${VANDRIL_DOCDIR}")
string(REPLACE "/" "/\\:" VANDRIL_DOCDIR "${VANDRIL_DOCDIR}")

file(READ ${TEMPLATE} page)
string(CONFIGURE "${page}" page @ONLY)
vandril_write_compressed("${page}")
