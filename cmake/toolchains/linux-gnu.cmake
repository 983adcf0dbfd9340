# Cross-compiles for Linux with Debian's cross compiler of a GNU triplet, given
# as VANDRIL_TRIPLET (aarch64-linux-gnu, riscv64-linux-gnu, powerpc64le-linux-gnu,
# s390x-linux-gnu, arm-linux-gnueabihf, arm-linux-gnueabi, i686-linux-gnu, ...),
# and runs what it builds with Debian's qemu-user, which needs no binfmt_misc
# registration: it is named before the program. -L gives a dynamically linked
# program the cross C library's loader; a static one ignores it.
if(NOT VANDRIL_TRIPLET)
  message(FATAL_ERROR "Name the cross compiler's triplet: -DVANDRIL_TRIPLET=riscv64-linux-gnu, say")
endif()
# The compiler checks configure projects of their own, which see only the
# variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANDRIL_TRIPLET)

set(CMAKE_SYSTEM_NAME Linux)
# The processor is the triplet's first field, as Debian's own cross builds
# name it to CMake (DEB_HOST_GNU_CPU).
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${VANDRIL_TRIPLET}")

# Debian's g++-TRIPLET brings the triplet's compilers and, through what it
# depends on, its binutils. Without one of them CMake would go on and stop at
# last on a build program it cannot find, so the package is named first.
set(vandril_missing "")
foreach(tool gcc g++ strip)
  unset(vandril_tool)
  find_program(vandril_tool ${VANDRIL_TRIPLET}-${tool} NO_CACHE)
  if(NOT vandril_tool)
    list(APPEND vandril_missing ${VANDRIL_TRIPLET}-${tool})
  endif()
endforeach()
if(vandril_missing)
  string(REPLACE "_" "-" vandril_package "g++-${VANDRIL_TRIPLET}")
  list(JOIN vandril_missing ", " vandril_missing)
  message(FATAL_ERROR "The cross build for ${VANDRIL_TRIPLET} needs ${vandril_missing}: "
    "install Debian's ${vandril_package} (apt-get install ${vandril_package})")
endif()

set(VANDRIL_SYSROOT /usr/${VANDRIL_TRIPLET})
set(CMAKE_C_COMPILER ${VANDRIL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANDRIL_TRIPLET}-g++)
# CPack strips with this one; the host's strip doesn't know the format.
find_program(CMAKE_STRIP ${VANDRIL_TRIPLET}-strip REQUIRED)

# qemu-user names a few processors its own way.
set(VANDRIL_QEMU_NAME ${CMAKE_SYSTEM_PROCESSOR})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc64le")
  set(VANDRIL_QEMU_NAME ppc64le)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(VANDRIL_QEMU_NAME i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(VANDRIL_QEMU_NAME arm)
endif()
find_program(VANDRIL_QEMU qemu-${VANDRIL_QEMU_NAME})
if(VANDRIL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANDRIL_QEMU} -L ${VANDRIL_SYSROOT})
endif()

# Libraries and headers come from the cross sysroot only, programs from the host.
set(CMAKE_FIND_ROOT_PATH ${VANDRIL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
