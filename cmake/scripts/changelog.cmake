# Writes the changelog of a package from CHANGELOG.md, which is kept in the Keep
# a Changelog style. Each release becomes an entry: a "### Added" section an item
# "Added:", and its points lines under it. The unreleased section is left out.
# FORMAT debian writes Debian's changelog format, compressed as Debian ships it,
# since Debian reads a native package's changelog.gz in that format. FORMAT rpm
# writes the entries of an RPM package's %changelog, each of release RELEASE.
#     cmake -DFORMAT=debian -DINPUT=CHANGELOG.md -DOUTPUT=changelog.gz -DPACKAGE=vandril
#           -DMAINTAINER="name <address>" -DGZIP=gzip -P changelog.cmake
#     cmake -DFORMAT=rpm -DINPUT=CHANGELOG.md -DOUTPUT=changelog.rpm -DRELEASE=1
#           -DMAINTAINER="name <address>" -P changelog.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compressed.cmake)
if(FORMAT STREQUAL "debian")
  vandril_require(INPUT OUTPUT PACKAGE MAINTAINER GZIP)
  set(item "  * ")
  set(point "    - ")
  set(more "      ")
elseif(FORMAT STREQUAL "rpm")
  vandril_require(INPUT OUTPUT RELEASE MAINTAINER)
  set(item "- ")
  set(point "  - ")
  set(more "    ")
else()
  message(FATAL_ERROR "${CMAKE_SCRIPT_MODE_FILE} needs -DFORMAT=debian or -DFORMAT=rpm")
endif()

# The lines that open and close the entry of a release, which is dated by its
# day, taken at midnight UTC. date names the day of the week, and refuses a day
# that the calendar does not have; in the C locale its names are English, as
# both formats want them.
find_program(DATE date REQUIRED)
function(entry version day opening closing)
  if(NOT day MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "${INPUT}: release ${version} is dated ${day}, not YYYY-MM-DD")
  endif()
  if(FORMAT STREQUAL "debian")
    set(format -R)
  else()
    set(format "+%a %b %d %Y")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${DATE} -u -d "${day} 00:00:00 UTC" ${format}
    OUTPUT_VARIABLE dated OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE refused)
  if(refused)
    message(FATAL_ERROR "${INPUT}: release ${version} is dated ${day}, which is not a day")
  endif()
  if(FORMAT STREQUAL "debian")
    set(${opening} "${PACKAGE} (${version}) unstable; urgency=medium\n\n" PARENT_SCOPE)
    set(${closing} "\n -- ${MAINTAINER}  ${dated}\n\n" PARENT_SCOPE)
  else()
    set(${opening} "* ${dated} ${MAINTAINER} - ${version}-${RELEASE}\n" PARENT_SCOPE)
    set(${closing} "\n" PARENT_SCOPE)
  endif()
endfunction()

# The file is read whole and cut at each line feed by hand: a CMake list would
# split a line at a semicolon and join the lines after an unbalanced "[", and
# file(STRINGS) splits a line at a byte it doesn't take for text, such as one of
# an em dash's.
file(READ ${INPUT} rest)
set(text "")
set(state outside)
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  if(line MATCHES "^## ")
    if(state STREQUAL "release")
      string(APPEND text "${closing}")
    endif()
    set(state unreleased)
    if(line MATCHES "^## \\[([^]]+)\\] - ([0-9-]+)$")
      entry(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} opening closing)
      string(APPEND text "${opening}")
      set(state release)
    endif()
  elseif(NOT state STREQUAL "release" OR line STREQUAL "")
    continue()
  elseif(line MATCHES "^### (.+)$")
    string(APPEND text "${item}${CMAKE_MATCH_1}:\n")
  elseif(line MATCHES "^- (.+)$")
    string(APPEND text "${point}${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    string(APPEND text "${more}${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "${INPUT}: a release holds only ### sections and - points: ${line}")
  endif()
endwhile()
if(state STREQUAL "release")
  string(APPEND text "${closing}")
endif()
string(REGEX REPLACE "\n+$" "\n" text "${text}")

if(FORMAT STREQUAL "debian")
  vandril_write_compressed("${text}")
else()
  # rpmbuild expands macros in the changelog too.
  string(REPLACE "%" "%%" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
