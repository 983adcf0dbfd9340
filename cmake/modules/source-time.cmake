# What a source tree tells of the commit it comes from.

# Whether source_dir is the top of a git checkout of its own, with git to read
# it: a tree unpacked inside some other repository is not that one's checkout.
function(vandril_is_checkout source_dir result)
  set(${result} FALSE PARENT_SCOPE)
  find_program(VANDRIL_GIT git)
  if(NOT VANDRIL_GIT)
    return()
  endif()
  execute_process(COMMAND ${VANDRIL_GIT} -C ${source_dir} rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  file(REAL_PATH "${source_dir}" source)
  if(status EQUAL 0 AND top STREQUAL source)
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# The time a source tree was committed, for packages that repeat: in a git
# checkout, its last commit's; in a tree that git archive wrote, the one that
# export-subst put in packaging/commit-time; otherwise empty.
function(vandril_source_time source_dir result)
  set(epoch "")
  vandril_is_checkout(${source_dir} checkout)
  if(checkout)
    execute_process(COMMAND ${VANDRIL_GIT} -C ${source_dir} log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(epoch "")
    endif()
  endif()
  # In a checkout the file holds its placeholder, which is no time.
  if(NOT epoch MATCHES "^[0-9]+$" AND EXISTS ${source_dir}/packaging/commit-time)
    file(STRINGS ${source_dir}/packaging/commit-time epoch LIMIT_COUNT 1)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "")
  endif()
  set(${result} "${epoch}" PARENT_SCOPE)
endfunction()
