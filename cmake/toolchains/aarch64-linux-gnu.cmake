# Cross-compiles for Linux on aarch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu) and runs what it builds with Debian's qemu-user
# (qemu-aarch64), which needs no binfmt_misc registration: it is named before
# the program. -L gives a dynamically linked program the cross C library's
# loader; a static one ignores it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANDRIL_CROSS_PREFIX aarch64-linux-gnu)
set(VANDRIL_SYSROOT /usr/${VANDRIL_CROSS_PREFIX})
set(CMAKE_C_COMPILER ${VANDRIL_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VANDRIL_CROSS_PREFIX}-g++)
# CPack strips with this one; the host's strip doesn't know the format.
find_program(CMAKE_STRIP ${VANDRIL_CROSS_PREFIX}-strip REQUIRED)

find_program(VANDRIL_QEMU_AARCH64 qemu-aarch64)
if(VANDRIL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANDRIL_QEMU_AARCH64} -L ${VANDRIL_SYSROOT})
endif()

# Libraries and headers come from the cross sysroot only, programs from the host.
set(CMAKE_FIND_ROOT_PATH ${VANDRIL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
