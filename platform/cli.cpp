#include "platform/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <utility>

#include "platform/file_io.h"

namespace platform {
namespace {

constexpr const char* kVersion = "viewer 0.1.0";

constexpr const char* kDescription =
    "Shows the built-in model as a lit grey solid. Right/Left turn it about the vertical "
    "axis, Up/Down about the horizontal axis, any other key stops it, Esc ends the program.";

constexpr const char* kFooter =
    "Without --headless the program runs in a window.\n"
    "\n"
    "SCRIPT is a list of key events separated by spaces or commas (in a keys file also by\n"
    "line breaks):\n"
    "  P:KEY    KEY is waiting when pass P begins\n"
    "  P+:KEY   KEY arrives during pass P, after the first keyboard test\n"
    "KEY is Right Left Up Down Esc Enter Space Tab Backspace Comma Home End PgUp PgDn Ins Del\n"
    "F1..F12 Break (any case), or one printable character other than space and comma.\n"
    "--keys-file and --keys may be given together: the file's events come first, as if its\n"
    "text were written before the command line's script.\n"
    "\n"
    "Exit codes: 0 after Esc or the last pass, 255 after Break, 2 for a bad command line,\n"
    "1 when an output cannot be written, the runtime error number after a fault.";

// A whole number written in decimal digits only: no sign, no base prefix, no exponent, so
// that "010" or "1e3" cannot mean something the user did not write.
bool ParseNumber(const std::string& option, const std::string& text, int64_t low, int64_t high,
                 int64_t& value, std::string& error) {
  const std::string expected = option + ": expected a whole number from " + std::to_string(low) +
                               " to " + std::to_string(high) + ", got \"" + text + "\"";
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = expected;
    return false;
  }
  int64_t number = 0;
  for (const char c : text) {
    if (number > (high - (c - '0')) / 10) {  // above `high`, and never overflowing
      error = expected;
      return false;
    }
    number = number * 10 + (c - '0');
  }
  if (number < low) {
    error = expected;
    return false;
  }
  value = number;
  return true;
}

bool ParseFilter(const std::string& text, WindowOptions::Filter& filter, std::string& error) {
  static const std::pair<const char*, WindowOptions::Filter> kFilters[] = {
      {"sharp", WindowOptions::Filter::kSharp},
      {"nearest", WindowOptions::Filter::kNearest},
      {"linear", WindowOptions::Filter::kLinear},
  };
  for (const auto& [name, value] : kFilters) {
    if (text == name) {
      filter = value;
      return true;
    }
  }
  error = "--filter: expected sharp, nearest or linear, got \"" + text + "\"";
  return false;
}

bool AppendScript(const std::string& source, const std::string& script,
                  std::vector<KeyEvent>& events, std::string& error) {
  std::vector<KeyEvent> parsed;
  std::string reason;
  if (!ParseKeyScript(script, parsed, reason)) {
    error = source + ": " + reason;
    return false;
  }
  events.insert(events.end(), parsed.begin(), parsed.end());
  return true;
}

}  // namespace

static bool ParseArguments(int argc, const char* const* argv, CommandLine& command,
                           std::string& error) {
  command = CommandLine{};
  CLI::App app{kDescription, "viewer"};
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion);

  // Every value lands in a list and every flag is counted, so that a repeated option is
  // refused below with one message rather than silently taking its last value.
  std::vector<std::string> scale, filter, fps, keys, keysFile, passes, frames, gif, exportPath;
  auto value = [&app](const char* name, std::vector<std::string>& into, const char* help,
                      const char* type, const char* group) {
    return app.add_option(name, into, help)
        ->type_name(type)
        ->group(group)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  auto flag = [&app](const char* name, const std::string& help, const char* group) {
    return app.add_flag(name, help)->group(group);
  };

  const char* const kWindow = "Window";
  const char* const kHeadless = "Headless";
  const char* const kExport = "Model";
  CLI::Option* const scaleOption = value(
      "--scale", scale, "Window size: N x (320 x 240), N from 1 to 32 (default 3)", "N", kWindow);
  CLI::Option* const fullscreenFlag = flag("--fullscreen", "Fill the desktop, borderless", kWindow);
  CLI::Option* const squareFlag =
      flag("--square-pixels", "Show 320 x 200 without the 4:3 stretch", kWindow);
  CLI::Option* const filterOption =
      value("--filter", filter, "Scaling: sharp (default), nearest or linear",
            "sharp|nearest|linear", kWindow);
  CLI::Option* const fpsOption =
      value("--fps", fps, "Frames shown per second, 0 for unpaced (default 30)", "N", kWindow);
  CLI::Option* const headlessFlag =
      flag("--headless", "Run without a window, driven by a key script", kHeadless);
  CLI::Option* const keysOption =
      value("--keys", keys, "Key events of the run (see below)", "SCRIPT", kHeadless);
  CLI::Option* const keysFileOption =
      value("--keys-file", keysFile, "Key events read from a file", "FILE", kHeadless);
  CLI::Option* const passesOption =
      value("--passes", passes, "End the run after pass N (default 1)", "N", kHeadless);
  CLI::Option* const framesOption =
      value("--frames", frames, "Write every frame shown as DIR/pass-NNNNNN.png", "DIR", kHeadless);
  CLI::Option* const gifOption = value(
      "--gif", gif, "Write every frame shown into one looping animated GIF", "FILE", kHeadless);
  CLI::Option* const traceFlag =
      flag("--trace", "Print one JSON object per pass on standard output", kHeadless);
  CLI::Option* const exportOption = value(
      "--export-model", exportPath, "Write the built-in model as OBJ and exit", "FILE", kExport);

  const std::vector<CLI::Option*> windowOptions = {scaleOption, fullscreenFlag, squareFlag,
                                                   filterOption, fpsOption};
  const std::vector<CLI::Option*> headlessOptions = {keysOption,   keysFileOption, passesOption,
                                                     framesOption, gifOption,      traceFlag};

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    command.mode = CommandLine::Mode::kInfo;
    command.info = app.help();
    return true;
  } catch (const CLI::CallForVersion& e) {
    command.mode = CommandLine::Mode::kInfo;
    command.info = std::string(e.what()) + "\n";
    return true;
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 words this as a count of missing arguments; here it is always one value.
    const std::string what = e.what();
    error = what.substr(0, what.find(':')) + ": a value is missing";
    return false;
  } catch (const CLI::ParseError& e) {
    error = OneLine(e.what());
    return false;
  }

  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 1) {
      error = option->get_name() + " is given more than once";
      return false;
    }
  }
  auto given = [](const CLI::Option* option) { return option->count() > 0; };
  auto firstGiven = [&given](const std::vector<CLI::Option*>& options) -> const CLI::Option* {
    const auto found = std::find_if(options.begin(), options.end(), given);
    return found == options.end() ? nullptr : *found;
  };
  const CLI::Option* const windowGiven = firstGiven(windowOptions);
  const CLI::Option* const headlessGiven = firstGiven(headlessOptions);

  if (given(exportOption)) {
    const CLI::Option* const other = given(headlessFlag) ? headlessFlag
                                     : windowGiven       ? windowGiven
                                                         : headlessGiven;
    if (other != nullptr) {
      error = "--export-model cannot be combined with " + other->get_name();
      return false;
    }
    if (exportPath[0].empty()) {
      error = "--export-model: the path is empty";
      return false;
    }
    command.mode = CommandLine::Mode::kExportModel;
    command.exportPath = exportPath[0];
    return true;
  }

  if (given(headlessFlag)) {
    if (windowGiven != nullptr) {
      error = windowGiven->get_name() + " is a window option and cannot be used with --headless";
      return false;
    }
    HeadlessOptions& run = command.headless;
    if (given(keysFileOption)) {
      std::string script;
      if (!ReadWholeFile(keysFile[0], script, error)) {
        error = "--keys-file: " + error;
        return false;
      }
      if (!AppendScript("--keys-file " + keysFile[0], script, run.keys, error)) return false;
    }
    if (given(keysOption) && !AppendScript("--keys", keys[0], run.keys, error)) return false;
    if (given(passesOption) &&
        !ParseNumber("--passes", passes[0], 1, kMaxScriptPass, run.passes, error)) {
      return false;
    }
    if (given(framesOption)) {
      if (frames[0].empty()) {
        error = "--frames: the path is empty";
        return false;
      }
      run.framesDir = frames[0];
    }
    if (given(gifOption)) {
      if (gif[0].empty()) {
        error = "--gif: the path is empty";
        return false;
      }
      run.gifPath = gif[0];
    }
    run.trace = given(traceFlag);
    command.mode = CommandLine::Mode::kHeadless;
    return true;
  }

  if (headlessGiven != nullptr) {
    error = headlessGiven->get_name() + " needs --headless";
    return false;
  }
  WindowOptions& window = command.window;
  int64_t number = 0;
  if (given(scaleOption)) {
    if (!ParseNumber("--scale", scale[0], 1, kMaxScale, number, error)) return false;
    window.scale = static_cast<int>(number);
  }
  if (given(filterOption) && !ParseFilter(filter[0], window.filter, error)) return false;
  if (given(fpsOption)) {
    if (!ParseNumber("--fps", fps[0], 0, kMaxFps, number, error)) return false;
    window.fps = static_cast<int>(number);
  }
  window.fullscreen = given(fullscreenFlag);
  window.squarePixels = given(squareFlag);
  command.mode = CommandLine::Mode::kWindow;
  return true;
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& command, std::string& error) {
  if (ParseArguments(argc, argv, command, error)) return true;
  error = OneLine(error);
  return false;
}

}  // namespace platform
