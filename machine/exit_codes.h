// Every exit code the viewer ends with, in one place. The program's own come first: they are
// part of what it expects of its machine (the error exit ends with the error's number, a
// break with 255). The platform's own failures, outside the program, follow.
#pragma once

namespace machine {

// The program ended as it means to: after Esc's frame, after the last pass of a headless
// run, or when the window was closed.
inline constexpr int kExitNormal = 0;

// A break request read from the keyboard; "^C" is on the console.
inline constexpr int kExitBreak = 255;

// The runtime's error exit ends the program with the error's number.
inline constexpr int kErrorDivisionByZero = 200;  // division by zero
inline constexpr int kErrorHeapOverflow = 203;    // no room for the frame buffer
inline constexpr int kErrorFloatOverflow = 205;   // floating-point overflow
inline constexpr int kErrorInvalidFloat = 207;    // invalid floating-point operation

// The platform's own failures.
inline constexpr int kExitNoWindow = 1;      // no window could be opened, or the build has none
inline constexpr int kExitOutputFailed = 1;  // an output could not be written once the run began
inline constexpr int kExitUsage = 2;  // a bad option, key script or output path: nothing written

}  // namespace machine
