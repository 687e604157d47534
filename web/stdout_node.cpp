// The standard output of the command line on WebAssembly, buffered as the native one is.
//
// Emscripten's libc takes its standard output for a terminal whatever it is, and so writes
// it out at every line end: with --trace a call into the host and a system call each pass, a
// tenth of the pass's time. Natively the C library writes a line at a time only to a
// terminal, and otherwise a buffer at a time; the host (viewer-cli.js) tells which it is.
#include <emscripten.h>

#include <cstdio>

namespace {

// clang-format off
EM_JS(int, viewer_host_stdout_is_terminal, (), { return Module.viewerStdoutIsTerminal ? 1 : 0; });
// clang-format on

// The size of the native C library's buffer for a pipe or a file. This libc keeps the first
// few bytes of a buffer it is given for putting bytes back.
constexpr size_t kBufferSize = 4096;
constexpr size_t kPutBack = 8;
char g_buffer[kBufferSize + kPutBack];

// Before anything is written, as a stream's buffering must be set.
[[gnu::constructor]] void BufferStandardOutput() {
  if (viewer_host_stdout_is_terminal() == 0) {
    std::setvbuf(stdout, g_buffer, _IOFBF, sizeof g_buffer);
  }
}

}  // namespace
