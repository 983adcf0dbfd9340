# Run by cpack once it has made the packages. CPack gives each member of a .deb's
# ar archive the mode its file had in the staging folder, which follows the umask
# of whoever ran cpack. Each member's mode becomes 0644, as dpkg-deb writes it, so
# that the package is the same whatever that umask. Only the ASCII mode field of
# each header changes, in place.
find_program(VANDRIL_DD dd REQUIRED)
set(mode_field ${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode)
file(WRITE ${mode_field} "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} size)
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  # After the magic, each member is a 60-byte header, then its data padded to an
  # even length. The header holds, in order: name 16, time 12, owner 6, group 6,
  # mode 8, size 10, and a 2-byte end.
  set(offset 8)
  while(offset LESS size)
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no member size at byte ${offset}")
    endif()
    math(EXPR at "${offset} + 40")
    execute_process(COMMAND ${VANDRIL_DD} if=${mode_field} of=${package} bs=1 seek=${at}
        conv=notrunc status=none
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
file(REMOVE ${mode_field})
