# Writes the manual page, naming the documentation directory of one install,
# compressed as Debian ships manual pages (-n leaves out a name and a time stamp).
#     cmake -DTEMPLATE=vandril.1.in -DOUTPUT=vandril.1.gz -DDOCDIR=/usr/share/doc/vandril
#           -DPROJECT_VERSION=0.0.10 -DGZIP=gzip -P manpage.cmake
foreach(variable TEMPLATE OUTPUT DOCDIR PROJECT_VERSION GZIP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "manpage.cmake needs -D${variable}=...")
  endif()
endforeach()

# The page quotes the path as one macro argument, where a backslash would start
# an escape, a double quote would end the argument, and a plain hyphen may print
# as a typographic one.
string(REPLACE "\\" "\\e" VANDRIL_DOCDIR "${DOCDIR}")
string(REPLACE "\"" "\\(dq" VANDRIL_DOCDIR "${VANDRIL_DOCDIR}")
string(REPLACE "-" "\\-" VANDRIL_DOCDIR "${VANDRIL_DOCDIR}")

cmake_path(REMOVE_EXTENSION OUTPUT LAST_ONLY OUTPUT_VARIABLE page)
configure_file(${TEMPLATE} ${page} @ONLY)
execute_process(COMMAND ${GZIP} -9 -n -c ${page}
  OUTPUT_FILE ${OUTPUT}
  COMMAND_ERROR_IS_FATAL ANY)
