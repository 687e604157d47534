// The runtime error exit, watched from outside a program that commits each fault.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <utility>

#include "display/forms.h"
#include "numbers/numbers.h"
#include "test_support.h"

namespace {

using testing_support::ProgramCommand;
using testing_support::ShellCommand;

struct Result {
  int exitCode = -1;
  std::string output;  // standard error and standard output
};

Result RunCommand(const std::string& command) {
  Result result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.output += buffer.data();
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(RuntimeErrorExit, EachFaultGivesItsNumberMessageAndExitCode) {
  struct Case {
    const char* fault;
    int number;
  };
  const Case cases[] = {{"divide", 200},      {"overflow", 205},     {"invalid", 207},
                        {"real48", 205},      {"round", 207},        {"heap", 203},
                        {"fill-plain", 207},  {"fill-fast", 207},    {"fill-avx2", 207},
                        {"angle", 207},       {"normals-fast", 205}, {"normals-exact", 205},
                        {"normals-avx2", 205}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The AVX2 form's case where the processor has it (the fill must not be asked for a form
    // that does not run).
    if ((std::strcmp(c.fault, "fill-avx2") == 0 || std::strcmp(c.fault, "normals-avx2") == 0) &&
        !display::FormRuns(display::Form::kAvx2)) {
      continue;
    }
    const Result r = RunCommand(ShellCommand(ProgramCommand(FAULT_PROBE, {c.fault})));
    EXPECT_EQ(r.exitCode, c.number);
    const std::regex message("Runtime error " + std::to_string(c.number) + " at 0x[0-9a-f]+\\.\n");
    EXPECT_TRUE(std::regex_match(r.output, message)) << r.output;
  }
}

// A library's arithmetic inside the masked section faults in neither unit, and the
// program's own faults end it again after the section.
TEST(RuntimeErrorExit, TheMaskedSectionMasksBothUnitsAndRestoresThem) {
  const Result masked = RunCommand(ShellCommand(ProgramCommand(FAULT_PROBE, {"masked"})));
  EXPECT_EQ(masked.exitCode, 0) << masked.output;
  EXPECT_EQ(masked.output.rfind("no fault", 0), 0u) << masked.output;
  const Result after =
      RunCommand(ShellCommand(ProgramCommand(FAULT_PROBE, {"masked-then-divide"})));
  EXPECT_EQ(after.exitCode, 200) << after.output;
  EXPECT_TRUE(std::regex_match(after.output, std::regex("Runtime error 200 at 0x[0-9a-f]+\\.\n")))
      << after.output;
}

// Started at 53-bit precision rounding down, the program computes at 64 bits to nearest.
TEST(RuntimeErrorExit, TheCoprocessorIsSetToExtendedPrecisionAtStart) {
  if constexpr (!VIEWER_HARDWARE_EXTENDED) {
    GTEST_SKIP() << "no x87 extended format here";
  } else {
    const Result r = RunCommand(ShellCommand(ProgramCommand(FAULT_PROBE, {"precision"})));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "extended precision: yes\n");
  }
}

TEST(RuntimeErrorExit, TheAddressLeadsBackToTheFaultingLine) {
  const std::string source = testing_support::ReadFileText(FAULT_PROBE_SOURCE);
  for (const char* fault : {"divide", "overflow", "invalid", "angle"}) {
    SCOPED_TRACE(fault);
    const Result r = RunCommand(ShellCommand(ProgramCommand(FAULT_PROBE, {fault})));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.output, match, std::regex("at (0x[0-9a-f]+)\\.")));
    // The binutils of the probe's own architecture: the build machine's may not read it.
    // With the frames of inlined calls (-i): the fault may lie in a number helper inlined
    // into the line, which is then the outermost frame.
    const Result where =
        RunCommand(ShellCommand({ADDR2LINE, "-i", "-e", FAULT_PROBE, match[1].str()}));
    // The line addr2line names, in the probe's source.
    std::smatch lineMatch;
    ASSERT_TRUE(
        std::regex_search(where.output, lineMatch, std::regex("fault_probe\\.cpp:([0-9]+)")))
        << where.output;
    const int line = std::stoi(lineMatch[1].str());
    size_t start = 0;
    for (int i = 1; i < line; ++i) start = source.find('\n', start) + 1;
    const std::string text = source.substr(start, source.find('\n', start) - start);
    EXPECT_NE(text.find(std::string("FAULT-LINE ") + fault), std::string::npos)
        << "line " << line << ": " << text;
  }
}

// The lines of the routine `name` in `source`: from its definition to the brace that ends
// it, the first line 1 (a routine `inline void` after attributes, from its line).
std::pair<int, int> RoutineLines(const std::string& source, const std::string& name) {
  const size_t start = source.find("\n" + std::string("bool ") + name + "(");
  const size_t startVoid = source.find("\n" + std::string("void ") + name + "(");
  const size_t startInline = source.find(" inline void " + name + "(");
  const size_t at = std::min({start, startVoid, startInline});
  if (at == std::string::npos) return {0, -1};
  const size_t end = source.find("\n}\n", at);
  const auto lineOf = [&](size_t offset) {
    return 1 + static_cast<int>(std::count(source.begin(), source.begin() + offset, '\n'));
  };
  return {lineOf(at + 1), lineOf(end + 1)};
}

// The fast vertex normals add singles with the processor's own operations. Where the
// runtime unmasks the faults of those operations (the coprocessor's build, whose handler
// takes the vector unit's traps too), the first sum that overflows traps in the fast form
// itself, with the overflow the exact form's store raises at the same sum; elsewhere the
// fast form sees the infinity and leaves the stage to the exact form, whose store faults
// (in the stage, or in a number helper where the build calls them rather than inlining).
TEST(RuntimeErrorExit, AnOverflowingSumOfTheFastNormalsTrapsInTheSumWhereTheFaultsAreUnmasked) {
  struct Case {
    const char* fault;
    bool inTheFastSum;   // whether the fault is raised in the fast form's sums
    const char* source;  // the fast form's file, and its routine of the sums
    const char* routine;
    const char* file;  // addr2line's name of the file, as a pattern
  };
  const Case cases[] = {
      {"normals-fast", numbers::kHardwareExtended, NORMALS_SOURCE, "ComputeVertexNormalsFast",
       "normals\\.cpp"},
      {"normals-exact", false, NORMALS_SOURCE, "ComputeVertexNormalsFast", "normals\\.cpp"},
      {"normals-avx2", numbers::kHardwareExtended, NORMALS_AVX2_SOURCE, "Scatter",
       "normals_avx2\\.cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    if (std::strcmp(c.fault, "normals-avx2") == 0 && !display::FormRuns(display::Form::kAvx2)) {
      continue;
    }
    const std::string source = testing_support::ReadFileText(c.source);
    const auto [first, last] = RoutineLines(source, c.routine);
    ASSERT_LT(first, last);
    const Result r = RunCommand(ShellCommand(ProgramCommand(FAULT_PROBE, {c.fault})));
    EXPECT_EQ(r.exitCode, 205);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.output, match, std::regex("at (0x[0-9a-f]+)\\.")));
    const Result where =
        RunCommand(ShellCommand({ADDR2LINE, "-i", "-e", FAULT_PROBE, match[1].str()}));
    // The innermost frame in the fast form's file, if any: the line that faulted or the call
    // that found the fault.
    std::smatch lineMatch;
    const bool inNormals =
        std::regex_search(where.output, lineMatch, std::regex(std::string(c.file) + ":([0-9]+)"));
    const int line = inNormals ? std::stoi(lineMatch[1].str()) : 0;
    EXPECT_EQ(line >= first && line <= last, c.inTheFastSum)
        << where.output << "the fast form's lines: " << first << " to " << last;
  }
}

}  // namespace
