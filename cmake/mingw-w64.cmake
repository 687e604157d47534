# Cross build for x86-64 Windows on a Debian machine, with Debian's MinGW-w64 (its long double
# is the x87's, as on Linux) and the libraries that scripts/mingw-libraries.sh builds into a
# folder of their own; every program it builds runs here under wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DVIEWER_MINGW_PREFIX="$(scripts/mingw-libraries.sh)"
# The POSIX-threads compilers: C++'s threads and their kin need them.
set(VIEWER_MINGW_PREFIX "" CACHE PATH "The folder of the MinGW-w64 libraries (scripts/mingw-libraries.sh)")
if(NOT IS_DIRECTORY "${VIEWER_MINGW_PREFIX}")
  message(FATAL_ERROR "mingw-w64.cmake needs VIEWER_MINGW_PREFIX, the folder scripts/mingw-libraries.sh prints")
endif()
# try_compile's projects read this file too, and need it as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VIEWER_MINGW_PREFIX)

set(triple x86_64-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Libraries, headers and CMake packages from the prefix only (the compiler finds its own); the
# header-only libraries (CLI11, SIMDe) are reached through the prefix's include folder, since
# the cross compiler does not search /usr/include. Programs (binutils, wine) are the build
# machine's.
# The prefix alone: a MinGW zlib installed under /usr/${triple} would bring its DLL along.
set(CMAKE_FIND_ROOT_PATH ${VIEWER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_C_FLAGS_INIT "-isystem ${VIEWER_MINGW_PREFIX}/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${VIEWER_MINGW_PREFIX}/include")
set(ENV{PKG_CONFIG_LIBDIR} ${VIEWER_MINGW_PREFIX}/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# The C and C++ runtimes and the threads library linked in: viewer.exe needs no DLL of
# MinGW's beside it (SDL2.dll is loaded when a window opens).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every program built here runs under wine; WINEPREFIX and WINEDEBUG come from the
# environment (scripts/run-tests.sh --arch windows sets them).
find_program(VIEWER_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VIEWER_WINE})
