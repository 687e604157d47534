/*
 * Gives the tests their golden data, scripted viewer runs and command lines for starting programs.
 * The fixture model and the golden figures are loaded on first use and kept until the process
 * ends, so references to them stay valid. For a scripted run, the key text becomes options for a
 * headless machine, and a ScriptRun collects the frames and the outcome. Commands are built as
 * lists of words, with the emulator in front where one is needed, and can then be quoted for a
 * shell.
 */
#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/key_script.h"
#include "platform/obj_mesh.h"

namespace testing_support {

std::string DataPath(const std::string& relative) {
  return std::string(VIEWER_TEST_DATA) + "/" + relative;
}

const std::vector<std::string>& EmulatorWords() {
#ifdef VIEWER_TEST_EMULATOR
  // The macro stands inside braces, so it may expand to several string literals separated by
  // commas, one per word.
  static const std::vector<std::string> words = {VIEWER_TEST_EMULATOR};
#else
  static const std::vector<std::string> words;
#endif
  return words;
}

namespace {

// The ELF machine field of the file at `path`, or -1 when it is no ELF file.
int ElfMachine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Twenty bytes reach just past the two-byte field at offset 18; a shorter file gives -1. In a
  // little-endian file, bytes 0x3e 0x00 there are read as 0x003e, which is 62.
  unsigned char header[20] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
  if (header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return -1;
  // e_machine sits at offset 18 in the byte order that EI_DATA (offset 5) names.
  return header[5] == 2 ? header[18] << 8 | header[19] : header[19] << 8 | header[18];
}

}  // namespace

bool NeedsEmulator(const std::string& path) {
  if (EmulatorWords().empty()) return false;
  // The emulator shows this test its own executable as /proc/self/exe, so a program built
  // alongside it has the same machine, and the build machine's programs have another.
  static const int own = ElfMachine("/proc/self/exe");
  // Without the check on own, two files that are not ELF would match as -1 == -1 and wrongly ask
  // for the emulator.
  return own >= 0 && ElfMachine(path) == own;
}

std::vector<std::string> ProgramCommand(const std::string& program,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> words;
  if (NeedsEmulator(program)) words = EmulatorWords();
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

std::string ShellCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    if (!command.empty()) command += ' ';
    command += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. An empty word still comes out as '' and
    // keeps its place as an argument.
    for (const char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return command;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

const viewer::Model& FixtureModel() {
  // The lambda runs once. If loading throws, the static stays uninitialised and the next call
  // tries again.
  static const viewer::Model model = [] {
    viewer::Model m{};
    std::string error;
    if (!platform::LoadObjModel(DataPath("golden/fixture.obj"), m, error)) {
      throw std::runtime_error(error);
    }
    return m;
  }();
  return model;
}

const nlohmann::json& GoldenFigures() {
  static const nlohmann::json figures =
      nlohmann::json::parse(ReadFileText(DataPath("golden/expected.json")));
  return figures;
}

std::vector<std::string> GoldenCaseNames() {
  std::vector<std::string> names;
  for (const nlohmann::json& c : GoldenFigures().at("cases")) {
    names.push_back(c.at("name").get<std::string>());
  }
  return names;
}

const nlohmann::json& GoldenCase(const std::string& name) {
  for (const nlohmann::json& c : GoldenFigures().at("cases")) {
    // The reference points into the static figures, so it outlives the call. With duplicate names
    // the first case wins.
    if (c.at("name") == name) return c;
  }
  throw std::runtime_error("no golden case " + name);
}

// GoogleTest allows only letters, digits and underscores in parameter names, so "turn-left"
// becomes "turn_left". Names that differ only in - and _ would collide.
std::string TestNameOf(std::string caseName) {
  std::replace(caseName.begin(), caseName.end(), '-', '_');
  return caseName;
}

void ScriptRun::FrameShown(int64_t pass, const uint8_t* pixels, const platform::DacTable&) {
  // Copies the pixels, so the run does not depend on the caller's buffer. A second frame in the
  // same pass replaces the first.
  frames[pass].assign(pixels, pixels + machine::kVideoBytes);
}

platform::HeadlessMachine::Options ScriptOptions(const std::string& keys, int64_t passes) {
  platform::HeadlessMachine::Options options;
  std::string error;
  if (!platform::ParseKeyScript(keys, options.keys, error)) throw std::runtime_error(error);
  options.passLimit = passes;
  options.console = nullptr;
  return options;
}

ScriptRun RunScript(const std::string& keys, int64_t passes, const viewer::Model& model,
                    std::optional<display::Forms> forms) {
  ScriptRun run;
  platform::HeadlessMachine::Options options = ScriptOptions(keys, passes);
  // The machine keeps a pointer to run, which is declared first and so outlives it.
  options.sink = &run;
  // Declared outside the try block so that the console text and unread keys can still be collected
  // after a ProgramExit. Other exceptions go on to the test.
  platform::HeadlessMachine machine(options);
  try {
    run.exitCode = viewer::RunProgram(machine, model, &run, forms);
  } catch (const machine::ProgramExit& exit) {
    run.exitCode = exit.code;
  }
  run.console = machine.ConsoleText();
  run.unreadKeys = machine.Keyboard().Count();
  return run;
}

std::vector<display::Forms> FormCombinations() {
  std::vector<display::Forms> combinations;
  for (const display::Form fill : display::kEveryForm) {
    for (const display::Form stages : display::kEveryForm) {
      // Fills may use every form that runs, but stages stop at kFastestStageForm. If three forms
      // run and that limit is the second, the result is 3 * 2 = 6 pairs.
      if (stages <= display::kFastestStageForm && display::FormRuns(fill) &&
          display::FormRuns(stages)) {
        combinations.push_back({fill, stages});
      }
    }
  }
  return combinations;
}

std::string FormsName(const display::Forms& forms) {
  return "fill_" + std::string(display::FormName(forms.fill)) + "_stages_" +
         std::string(display::FormName(forms.stages));
}

}  // namespace testing_support
