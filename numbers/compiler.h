// What the number formats ask of the compiler beyond standard C++: functions never inlined,
// and the return address of the running function (where a fault is reported from). Each has
// the compiler's own form where there is one and a plain stand-in otherwise.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// Never inlined: a function that takes its return address (below) must not be, and the
// software format keeps its rare paths out of the common ones. A function to be inlined
// wherever used says [[gnu::always_inline]], as everywhere in the tree: a compiler without
// the attribute loses only time.
#if defined(__GNUC__) || defined(__clang__)
#define NUMBERS_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define NUMBERS_NOINLINE __declspec(noinline)
#else
#define NUMBERS_NOINLINE
#endif

// The address the running function returns to, which lies in its caller's code. Only
// meaningful in a function that is not inlined (NUMBERS_NOINLINE).
// WebAssembly outside Emscripten has no code addresses to give (Clang refuses the builtin).
#if defined(__wasm__) && !defined(__EMSCRIPTEN__)
#define NUMBERS_RETURN_ADDRESS() (static_cast<const void*>(nullptr))
#define NUMBERS_HAVE_RETURN_ADDRESS 0
#elif defined(__GNUC__) || defined(__clang__)
#define NUMBERS_RETURN_ADDRESS() __builtin_return_address(0)
#define NUMBERS_HAVE_RETURN_ADDRESS 1
#elif defined(_MSC_VER)
#define NUMBERS_RETURN_ADDRESS() _ReturnAddress()
#define NUMBERS_HAVE_RETURN_ADDRESS 1
#else
#define NUMBERS_RETURN_ADDRESS() (static_cast<const void*>(nullptr))
#define NUMBERS_HAVE_RETURN_ADDRESS 0
#endif
