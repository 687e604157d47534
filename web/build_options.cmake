# Options of every object of the WebAssembly build, included by the top folder ahead of the
# layers: they are the target's, not any one library's.
#
# Emscripten's system headers stand in for the machine's, so Debian's header-only libraries
# (CLI11, SIMDe) come in through a folder that links to them alone: /usr/include itself would
# bring glibc's headers in over Emscripten's libc.
set(VIEWER_WEB_INCLUDE ${PROJECT_BINARY_DIR}/web/include)
file(MAKE_DIRECTORY ${VIEWER_WEB_INCLUDE})
foreach(library CLI simde)
  find_path(VIEWER_${library}_ROOT ${library} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(CREATE_LINK ${VIEWER_${library}_ROOT}/${library} ${VIEWER_WEB_INCLUDE}/${library} SYMBOLIC)
endforeach()
include_directories(SYSTEM ${VIEWER_WEB_INCLUDE})
# SIMD128 gives the fast fill its vector operations (display/simd.h); C++ exceptions as
# WebAssembly's own, since the machine ends the program by throwing.
# SIMDe asks for its portable loops to be vectorized, a hint the optimizer may decline; the
# loops are right either way, and the remark is not a fault of this code.
# Conversions of floating point to integers by the saturating instructions and narrow
# integers widened by the sign-extending ones, which every engine with SIMD128 has: without
# them the compiler guards each conversion with a range test, and the engine checks each
# for its trap by converting back (a tenth of the projection's time); a 16-bit value's
# sign is spread by two shifts. Out of range, where the guarded conversion gave INT32_MIN as
# x86-64 does, the saturating one gives the nearest end of the range as 64-bit Arm does:
# the program converts only values it has checked to be in range.
add_compile_options(-msimd128 -mnontrapping-fptoint -msign-ext -fwasm-exceptions
                    -Wno-pass-failed -include ${CMAKE_CURRENT_LIST_DIR}/libcxx_compat.h)
add_link_options(-msimd128 -mnontrapping-fptoint -msign-ext -fwasm-exceptions)
# The engine compiles a function first with its baseline compiler and only later, once it has
# run a while, with its optimizing one; a call already running stays in the baseline code to
# its end (there is no replacement on the stack). The optimizer of the link (wasm-opt) would
# put every function with a single caller into that caller, however large: the whole pass
# into the run's loop, which runs once, from start to end, in the baseline code (half again
# as slow). Large functions stay functions, so the stages, called anew each pass or face,
# get the optimized code; small ones are still put in place.
add_link_options(-sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=200)
