#include "test_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/key_script.h"
#include "platform/obj_mesh.h"

namespace testing_support {

std::string DataPath(const std::string& relative) {
  return std::string(VIEWER_TEST_DATA) + "/" + relative;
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

void ScriptRun::FrameShown(int64_t pass, const uint8_t* pixels, const platform::DacTable&) {
  frames[pass].assign(pixels, pixels + platform::kVideoBytes);
}

ScriptRun RunScript(const std::string& keys, int64_t passes, const viewer::Model& model) {
  ScriptRun run;
  platform::HeadlessMachine::Options options;
  std::string error;
  if (!platform::ParseKeyScript(keys, options.keys, error)) throw std::runtime_error(error);
  options.passLimit = passes;
  options.sink = &run;
  options.console = nullptr;
  platform::HeadlessMachine machine(options);
  try {
    run.exitCode = viewer::RunProgram(machine, model, &run);
  } catch (const platform::ProgramExit& exit) {
    run.exitCode = exit.code;
  }
  run.console = machine.ConsoleText();
  run.unreadKeys = machine.Keyboard().Count();
  return run;
}

}  // namespace testing_support
