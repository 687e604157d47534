// Shared helpers of the tests.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/forms.h"
#include "extended_of.h"
#include "platform/headless_machine.h"
#include "viewer/model.h"
#include "viewer/program.h"

namespace display {
// A combination of forms in a failing test's parameters.
inline void PrintTo(const Forms& forms, std::ostream* os) {
  *os << "fill " << FormName(forms.fill) << ", stages " << FormName(forms.stages);
}
}  // namespace display

namespace testing_support {

std::string DataPath(const std::string& relative);

// The words that start a program of this build ahead of its path: none natively; in a cross
// build the emulator and its options, since the system cannot start such a program itself.
const std::vector<std::string>& EmulatorWords();

// Whether `path` is a program for the machine the tests were built for that can only be
// started through EmulatorWords(). System programs (the shell, unshare) start as they are.
bool NeedsEmulator(const std::string& path);

// The words that start `program` with `args`, the emulator's first where it needs one.
std::vector<std::string> ProgramCommand(const std::string& program,
                                        const std::vector<std::string>& args = {});

// Those words as one shell command, each quoted.
std::string ShellCommand(const std::vector<std::string>& words);

std::vector<unsigned char> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

// The golden fixture mesh, tests/data/golden/fixture.obj.
const viewer::Model& FixtureModel();

// The golden figures, tests/data/golden/expected.json, read once.
const nlohmann::json& GoldenFigures();

// The names of its key script cases, in the file's order.
std::vector<std::string> GoldenCaseNames();

// The case of that name; throws when there is none.
const nlohmann::json& GoldenCase(const std::string& name);

// A case's name as GoogleTest takes it into a test's name, which allows no '-'.
std::string TestNameOf(std::string caseName);

// One headless run of a key script: every frame shown, every pass's report, how it ended.
struct ScriptRun : platform::FrameSink, viewer::PassMonitor {
  std::map<int64_t, std::vector<uint8_t>> frames;
  std::vector<viewer::PassReport> passes;
  int exitCode = -1;
  std::string console;  // what the run wrote to the console
  int unreadKeys = 0;   // keys left in the keyboard buffer at the end

  void FrameShown(int64_t pass, const uint8_t* pixels, const platform::DacTable&) override;
  void PassEnded(const viewer::PassReport& report) override { passes.push_back(report); }
};

// The headless machine's options for the key script `keys` and at most `passes` passes, with
// no console; a script that does not parse throws.
platform::HeadlessMachine::Options ScriptOptions(const std::string& keys, int64_t passes);

// Runs the program on `model` with the key script `keys` for at most `passes` passes, in
// `forms` if given (else those start-up picks).
ScriptRun RunScript(const std::string& keys, int64_t passes,
                    const viewer::Model& model = FixtureModel(),
                    std::optional<display::Forms> forms = std::nullopt);

// Every combination of the forms this processor runs: the fill's and the stages' each.
std::vector<display::Forms> FormCombinations();

// "fill_exact_stages_fast": a combination as GoogleTest takes it into a test's name.
std::string FormsName(const display::Forms& forms);

}  // namespace testing_support
