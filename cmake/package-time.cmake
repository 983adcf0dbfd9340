# Read by cpack before it packages. CPack stamps every member of the package with
# the time in SOURCE_DATE_EPOCH, or else with the current time. Without one, a git
# checkout gives the time of its last commit, so that packaging one commit twice
# gives one package; any other source tree keeps CPack's current time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(VANDRIL_GIT git)
  if(VANDRIL_GIT)
    execute_process(COMMAND ${VANDRIL_GIT} -C ${CPACK_VANDRIL_SOURCE_DIR} rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    file(REAL_PATH "${CPACK_VANDRIL_SOURCE_DIR}" source)
    # A tree unpacked inside some other repository must not take that one's time.
    if(status EQUAL 0 AND top STREQUAL source)
      execute_process(COMMAND ${VANDRIL_GIT} -C ${source} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
      endif()
    endif()
  endif()
endif()
