// Entry point (minimal until the command line lands): one headless pass.
#include "platform/headless_machine.h"
#include "platform/runtime.h"
#include "viewer/program.h"

int main() {
  platform::InstallRuntimeErrorExit();
  platform::HeadlessMachine machine(platform::HeadlessMachine::Options{});
  try {
    return viewer::RunProgram(machine, viewer::BuiltInModel());
  } catch (const platform::ProgramExit& exit) {
    return exit.code;
  }
}
