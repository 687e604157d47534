# Cross build for another processor's Linux on a Debian machine, run under qemu-user, with
# Debian's cross compiler and the libraries that scripts/cross-libraries.sh unpacks into a
# folder of their own:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/qemu-linux-gnu.cmake \
#     -DVIEWER_CROSS_TRIPLE=s390x-linux-gnu -DVIEWER_CROSS_LIBRARIES="$(scripts/cross-libraries.sh s390x)"
# (arm-linux-gnueabihf and armhf for 32-bit Arm.) 64-bit Arm has cmake/aarch64-linux-gnu.cmake,
# with the :arm64 packages installed beside the native ones.
set(VIEWER_CROSS_TRIPLE "" CACHE STRING "The GNU triple of the target: s390x-linux-gnu, arm-linux-gnueabihf")
set(VIEWER_CROSS_LIBRARIES "" CACHE PATH "The folder of the target's unpacked library packages")
if(NOT VIEWER_CROSS_TRIPLE OR NOT IS_DIRECTORY "${VIEWER_CROSS_LIBRARIES}")
  message(FATAL_ERROR "qemu-linux-gnu.cmake needs VIEWER_CROSS_TRIPLE and VIEWER_CROSS_LIBRARIES")
endif()
# try_compile's projects read this file too, and need the two as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VIEWER_CROSS_TRIPLE VIEWER_CROSS_LIBRARIES)

string(REGEX REPLACE "-.*" "" processor "${VIEWER_CROSS_TRIPLE}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${VIEWER_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VIEWER_CROSS_TRIPLE}-g++)
if(processor STREQUAL "arm")
  # GCC notes that GCC 7.1 changed how some arguments are passed on 32-bit Arm: of no
  # account when one compiler builds everything.
  set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
endif()

# Libraries, headers and CMake packages from the cross C library, the unpacked folder and
# the architecture-independent headers under /usr/include (CLI11, SIMDe) only; programs
# (binutils, pkg-config, qemu) are the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${VIEWER_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VIEWER_CROSS_TRIPLE} ${VIEWER_CROSS_LIBRARIES} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${VIEWER_CROSS_LIBRARIES}/usr/lib/${VIEWER_CROSS_TRIPLE}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
# The headers that Debian keeps per architecture (GMP's) sit in the folder's multiarch
# include folder, which the compiler does not search by itself.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${VIEWER_CROSS_LIBRARIES}/usr/include/${VIEWER_CROSS_TRIPLE})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VIEWER_CROSS_LIBRARIES}/usr/include/${VIEWER_CROSS_TRIPLE})
# The unpacked libraries link against each other (libpng against zlib) where the linker
# would not look by itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${VIEWER_CROSS_LIBRARIES}/usr/lib/${VIEWER_CROSS_TRIPLE}:${VIEWER_CROSS_LIBRARIES}/lib/${VIEWER_CROSS_TRIPLE}")

# Every program built here runs as `qemu-PROCESSOR -L /usr/TRIPLE -E LD_LIBRARY_PATH=...`: the
# cross C library's loader, then the unpacked libraries.
if(processor STREQUAL "arm")
  set(qemu qemu-arm)
else()
  set(qemu qemu-${processor})
endif()
find_program(VIEWER_QEMU ${qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VIEWER_QEMU} -L /usr/${VIEWER_CROSS_TRIPLE} -E
    LD_LIBRARY_PATH=/usr/${VIEWER_CROSS_TRIPLE}/lib:${VIEWER_CROSS_LIBRARIES}/usr/lib/${VIEWER_CROSS_TRIPLE}:${VIEWER_CROSS_LIBRARIES}/lib/${VIEWER_CROSS_TRIPLE})
