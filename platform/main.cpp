// The program's entry: the command line chooses a window, a headless run or the model export.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/exit_codes.h"
#include "platform/cli.h"
#include "platform/file_io.h"
#include "platform/headless_run.h"
#include "platform/obj_mesh.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "viewer/model.h"

namespace {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "viewer: %s\n", platform::OneLine(message).c_str());
  return code;
}

int ExportModel(const std::string& path, const viewer::Model& model) {
  std::string error;
  if (!platform::CheckOutputFile("--export-model", path, error)) {
    return Fail(machine::kExitUsage, error);
  }
  if (!platform::WriteObjModel(path, model, error)) {
    return Fail(machine::kExitOutputFailed, error);
  }
  return machine::kExitNormal;
}

}  // namespace

int main(int argc, char** argv) {
  platform::KeepStandardDescriptors();
  platform::CommandLine command;
  std::string error;
  if (!platform::ParseCommandLine(argc, argv, command, error)) {
    return Fail(machine::kExitUsage, error);
  }
  // The model is read, and refused, before anything is written or opened.
  viewer::Model model;
  if (command.mode != platform::CommandLine::Mode::kInfo &&
      !platform::ModelForRun(command.modelPath, command.fit, model, error)) {
    return Fail(machine::kExitUsage, error);
  }
  switch (command.mode) {
    case platform::CommandLine::Mode::kInfo:
      if (std::fputs(command.info.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        return Fail(machine::kExitOutputFailed, std::string("cannot write the standard output: ") +
                                                    platform::SystemReason(errno));
      }
      return machine::kExitNormal;
    case platform::CommandLine::Mode::kExportModel:
      return ExportModel(command.exportPath, model);
    case platform::CommandLine::Mode::kHeadless: {
      // The faults of the program's arithmetic end it through the runtime's error exit, in
      // both backends; the command line above runs without that set-up.
      platform::InstallRuntimeErrorExit();
      const platform::SignalWatch signals(/*endingSignals=*/true);
      const int code = platform::RunHeadless(command.headless, model, stdout, stderr);
      if (const int signal = platform::EndingSignal()) platform::EndBySignal(signal);
      // Ended here, with the watch still in place: a second interrupt right after a break
      // would otherwise meet the default action once the watch is gone, and end the process
      // by SIGINT instead of the break's exit code.
      std::exit(code);
    }
    case platform::CommandLine::Mode::kWindow:
      platform::InstallRuntimeErrorExit();
      return platform::RunInWindow(command.window, model);
  }
  return machine::kExitUsage;
}
