# The flags the arithmetic needs from each compiler, as a target that every target computing
# with the number formats links: the arithmetic is part of the contract, so no contraction
# into fused operations and no value-changing optimisations, and the floating-point faults
# must happen where the program's operations are.
#
# GCC assumes by default that an operation may trap (-ftrapping-math) and keeps it at run
# time. Clang assumes it cannot and folds an overflow, a division by zero or an invalid
# operation on constants at compile time, so the fault that ends the program never comes:
# Clang needs -ftrapping-math said. WebAssembly has no floating-point traps (the page's
# machine reports its faults itself), and Emscripten's Clang warns at the flag.
add_library(viewer_arithmetic INTERFACE)
target_compile_options(viewer_arithmetic INTERFACE -ffp-contract=off -fno-fast-math -fno-math-errno)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT EMSCRIPTEN)
  target_compile_options(viewer_arithmetic INTERFACE -ftrapping-math)
endif()
