# Cross build for 64-bit Arm Linux on a Debian machine with the cross compiler
# (g++-aarch64-linux-gnu), the :arm64 library packages and qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The programs it builds run under qemu, which CTest and the tests start them through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian keeps the :arm64 libraries beside the native ones, in the multiarch folders under
# /usr, and the cross C library in /usr/aarch64-linux-gnu. The libraries, headers and CMake
# packages are looked up only there; programs (the compiler's binutils, pkg-config, qemu)
# are the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the :arm64 .pc files, and the architecture-independent ones, only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# No binfmt handler is assumed: every program built here is started as
# `qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=... PROGRAM ...`. The -L makes
# the cross C library's dynamic loader the program's. Without the library path that loader
# would take libc.so.6 from the :arm64 package, which Debian builds apart from the cross one
# and ships at another revision; the two do not work together (a fork never returns in the
# child). So the loader's own C library comes first, and only the libraries that the cross
# toolchain lacks (libpng, libgif, zlib) come from the :arm64 packages. The path reaches the
# build machine's own programs that a test starts too; their loader passes over the Arm
# libraries in it.
find_program(VIEWER_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VIEWER_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
                                  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
