# Writes the Debian changelog of the package from CHANGELOG.md, compressed as
# Debian ships it. Debian reads a native package's changelog.gz in its own
# changelog format, so each release of the Markdown file, kept in the Keep a
# Changelog style, becomes an entry: a "### Added" section becomes an item
# "* Added:" and its points become "- " lines under it. The unreleased section
# is left out.
#     cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog.gz -DPACKAGE=vandril
#           -DMAINTAINER="name <address>" -DGZIP=gzip -P changelog.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compressed.cmake)
vandril_require(INPUT OUTPUT PACKAGE MAINTAINER GZIP)

# The trailer of an entry: a release is dated by its day, taken at midnight UTC.
function(trailer date out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${date}")
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  # Sakamoto's method for the day of the week, 0 being Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday)
  list(GET months ${index} month)
  set(${out} " -- ${MAINTAINER}  ${weekday}, ${CMAKE_MATCH_3} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS ${INPUT} lines)
set(text "")
set(state outside)
foreach(line IN LISTS lines)
  if(line MATCHES "^## \\[([^]]+)\\] - ([0-9-]+)$")
    if(state STREQUAL "release")
      string(APPEND text "\n${closing}\n\n")
    endif()
    string(APPEND text "${PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    trailer(${CMAKE_MATCH_2} closing)
    set(state release)
  elseif(line MATCHES "^## ")
    if(state STREQUAL "release")
      string(APPEND text "\n${closing}\n\n")
    endif()
    set(state unreleased)
  elseif(NOT state STREQUAL "release" OR line STREQUAL "")
    continue()
  elseif(line MATCHES "^### (.+)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}:\n")
  elseif(line MATCHES "^- (.+)$")
    string(APPEND text "    - ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    string(APPEND text "      ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "${INPUT}: a release holds only ### sections and - points: ${line}")
  endif()
endforeach()
if(state STREQUAL "release")
  string(APPEND text "\n${closing}\n")
endif()
string(REGEX REPLACE "\n+$" "\n" text "${text}")

vandril_write_compressed("${text}")
