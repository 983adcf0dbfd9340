# What the scripts that write a compressed document share. Each runs as
# cmake -D...=... -P SCRIPT and writes OUTPUT, a .gz, with its plain text beside.

# Stops unless every named variable was given with -D.
function(vandril_require)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "${CMAKE_SCRIPT_MODE_FILE} needs -D${variable}=...")
    endif()
  endforeach()
endfunction()

# Writes text as OUTPUT less its .gz, then compresses it into OUTPUT as Debian
# ships documents: -n leaves out a name and a time stamp.
function(vandril_write_compressed text)
  cmake_path(REMOVE_EXTENSION OUTPUT LAST_ONLY OUTPUT_VARIABLE plain)
  file(WRITE ${plain} "${text}")
  execute_process(COMMAND ${GZIP} -9 -n -c ${plain}
    OUTPUT_FILE ${OUTPUT}
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
