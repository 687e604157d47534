/*
 * Turns the arguments of the program into a CommandLine, or into a one-line error message. CLI11
 * splits the words and stores the raw text of each option in the lists of four option groups; the
 * conversion to numbers, paths and key events happens afterwards, in the Take methods of those
 * groups. ParseArguments drives it: it builds the app, lets the groups register themselves, runs
 * ParseGeneral, then settles on exporting a model, a headless run or a window, in that order. Take
 * methods rely on a finished parse, because they read the lists the parse filled. Error texts
 * travel up through one string reference, and the first refusal ends the work.
 */
#include "platform/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "platform/file_io.h"
#include "platform/near_names.h"
#include "platform/output_scale.h"
#include "platform/quoting.h"
#include "viewer_version.h"

namespace platform {
namespace {

// The two literals are joined by the preprocessor's output alone, so VIEWER_VERSION has to expand
// to a string literal, not to a number or a variable.
constexpr const char* kVersion = "viewer " VIEWER_VERSION;

// The help is read in a terminal: every line fits in 80 columns (a test holds it to that).
constexpr const char* kDescription =
    "Shows the built-in model, or an OBJ mesh, as a lit grey solid, in a window or\n"
    "headless.";
constexpr const char* kHeadlessDescription =
    "Shows the built-in model, or an OBJ mesh, as a lit grey solid, headless: frames,\n"
    "GIF, trace.";

// Footer puts these texts together as they stand, so each piece brings its own line breaks,
// including the blank line that separates it from the next piece.
constexpr const char* kWindowFooter =
    "Without --headless the program runs in a window.\n"
    "\n"
    "Keys in the window:\n"
    "  Right, Left          turn about the vertical axis, 6 degrees a frame\n"
    "  Up, Down             turn about the horizontal axis\n"
    "  any other key        stop turning\n"
    "  Esc                  end after one more frame\n"
    "  Alt+Enter            full screen on and off\n"
    "  Ctrl+F5, Print Screen  save the frame on screen as viewer-NNNN.png\n"
    "  Ctrl+F6              record the frames shown into viewer-NNNN.gif, on and off\n"
    "  Pause                halt until the next key, which goes nowhere\n"
    "  Ctrl+Break           end at once (\"^C\", exit code 255); so does Ctrl+C in the\n"
    "                       terminal, in the window and headless\n"
    "\n";

// A build without a window (the node command line, a build without SDL) says only what it
// has.
constexpr const char* kHeadlessFooter =
    "This build has no window: every run is headless, with --headless.\n"
    "Ctrl+C in the terminal ends a run at once (\"^C\", exit code 255).\n"
    "\n";

constexpr const char* kScriptFooter =
    "SCRIPT is a list of key events separated by spaces or commas (in a keys file\n"
    "also by line breaks, and a # starts a comment to the end of the line):\n"
    "  P:KEY    KEY is waiting when pass P begins\n"
    "  P+:KEY   KEY arrives during pass P, after the first keyboard test\n"
    "KEY is Right Left Up Down Esc Enter Space Tab Backspace Comma Home End PgUp PgDn\n"
    "Ins Del F1..F12 Break (also Escape Return PageUp PageDown Insert Delete; in any\n"
    "case), or one printable character other than space and comma. --keys-file and\n"
    "--keys may be given together: the file's events come first.\n"
    "\n";

// This piece and its headless counterpart stop in the middle of a sentence, which goes on with the
// word "filter" at the start of kPicturesFooter. The two must stay adjacent and be edited
// together.
constexpr const char* kWindowPictures =
    "Without --output-scale, frames, animation and screenshots are the exact\n"
    "320 x 200 frame. --output-scale N stretches them to 4:3 with the window's sharp\n";
constexpr const char* kHeadlessPictures =
    "Without --output-scale, frames and animation are the exact 320 x 200 frame.\n"
    "--output-scale N stretches them to 4:3 with the sharp\n";
// Ends with the heading of the exit codes, so one of the two exit tables has to follow directly.
constexpr const char* kPicturesFooter =
    "filter: for N a multiple of 5 every pixel becomes a whole block in the DAC's 256\n"
    "colours; otherwise the PNGs are truecolour and the GIF shows each blended colour\n"
    "as the nearest one of the DAC.\n"
    "\n"
    "Exit codes:\n";
constexpr const char* kWindowExits =
    "  0    after Esc's frame, after the last pass, or when the window is closed\n"
    "  1    no window could be opened, or an output failed during the run\n"
    "  2    a bad option, key script, model or output path (nothing is written)\n"
    "  255  a break request (Ctrl+Break, Ctrl+C)\n";
constexpr const char* kHeadlessExits =
    "  0    after Esc's frame or after the last pass\n"
    "  1    an output failed during the run, or a window was asked for\n"
    "  2    a bad option, key script, model or output path (nothing is written)\n"
    "  255  a break request (Ctrl+C)\n";
// Continues the table of exit codes in both builds, and as the last piece of the footer it has no
// closing line break.
constexpr const char* kErrorExits =
    "  200, 203, 205, 207  the runtime error exit: division by zero, no room for the\n"
    "       frame buffer, floating-point overflow, invalid floating-point operation";

// The first operand is made a std::string because two character pointers cannot be added. The
// parentheses around the later conditionals are needed too, since + binds tighter than ?: and
// would otherwise become part of the condition.
std::string Footer(bool hasWindow) {
  return std::string(hasWindow ? kWindowFooter : kHeadlessFooter) + kScriptFooter +
         (hasWindow ? kWindowPictures : kHeadlessPictures) + kPicturesFooter +
         (hasWindow ? kWindowExits : kHeadlessExits) + kErrorExits;
}

// Where the option names stop and their descriptions begin in the help.
constexpr size_t kHelpColumn = 24;

// A whole number written in decimal digits only: no sign, no base prefix, no exponent, so
// that "010" or "1e3" cannot mean something the user did not write.
bool ParseNumber(const std::string& option, const std::string& text, int64_t low, int64_t high,
                 int64_t& value, std::string& error) {
  // Built before any check because the three refusals below share this message, which states the
  // whole range whichever check fails.
  const std::string expected = option + ": expected a whole number from " + std::to_string(low) +
                               " to " + std::to_string(high) + ", got " + QuotedInput(text);
  // std::all_of is true for an empty range, so empty text needs its own test: without it an empty
  // --fps would pass as 0, which is a valid value there.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = expected;
    return false;
  }
  int64_t number = 0;
  for (const char c : text) {
    // The test comes before the multiplication, so number * 10 is not computed for a value that is
    // already too large. With high 32 and the text "33", the second digit compares 3 with (32 - 3)
    // / 10 = 2 and is refused; for "32" it compares 3 with 30 / 10 = 3 and goes on to 32.
    if (number > (high - (c - '0')) / 10) {  // above `high`, and never overflowing
      error = expected;
      return false;
    }
    number = number * 10 + (c - '0');
  }
  // The lower bound can only be judged once all digits are read, as the number grows with them:
  // "12" is 1 after its first digit.
  if (number < low) {
    error = expected;
    return false;
  }
  // Written only on success, so a caller's default survives a refusal.
  value = number;
  return true;
}

// Matches the whole word and its case exactly, so "Sharp" is refused. On a refusal the filter
// keeps the value it had.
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
  // The names are spelled out here and in the help of --filter as well as in the table above, so a
  // new filter has to be added in all three places.
  error = "--filter: expected sharp, nearest or linear, got " + QuotedInput(text);
  return false;
}

// Parses into a list of its own and appends only when the whole script is good, so a bad script
// adds nothing to events. The source goes in front of the parser's reason, to tell which option
// was wrong.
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

// Every value lands in a list and every flag is counted, so that a repeated option is
// refused with one message rather than silently taking its last value.
CLI::Option* AddValue(CLI::App& app, const char* name, std::vector<std::string>& into,
                      const char* help, const char* type, const char* group) {
  // expected(1) lets each occurrence take a single word, where an option bound to a vector would
  // otherwise go on taking the words after it. TakeAll keeps every occurrence, so that "--fps 10
  // --fps 20" reaches ParseGeneral with a count of 2 instead of failing inside CLI11.
  return app.add_option(name, into, help)
      ->type_name(type)
      ->group(group)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The help goes in as a string: CLI11 would take a const char* for the flag's target.
CLI::Option* AddFlag(CLI::App& app, const char* name, const std::string& help, const char* group) {
  // No variable is bound to the flag; its count, read through Given, is the only record that it
  // was on the command line.
  return app.add_flag(name, help)->group(group);
}

// Tells whether the user wrote the option at all, whatever its value. For an option made by
// AddValue it also guards the list: only when this is true may element 0 be read.
bool Given(const CLI::Option* option) {
  return option->count() > 0;
}

// The order of the list decides, not the order on the command line: with "--fps 10 --scale 2" the
// window group names --scale, because it lists it first. The result points to an option owned by
// the app, so it outlives the temporary list.
const CLI::Option* FirstGivenOf(std::initializer_list<const CLI::Option*> options) {
  const auto found = std::find_if(options.begin(), options.end(), Given);
  return found == options.end() ? nullptr : *found;
}

// Declared ahead of its definition because WindowGroup::Take calls it. It reads the first entry of
// given, so callers test Given first.
bool TakePath(const char* option, const std::vector<std::string>& given, std::string& path,
              std::string& error);

// CLI11 keeps references to the lists below: a group stays where it was added.
struct WindowGroup {
  static constexpr const char* kName = "Window";
  std::vector<std::string> scale, filter, fps, record;
  CLI::Option* scaleOption = nullptr;
  CLI::Option* fullscreenFlag = nullptr;
  CLI::Option* squareFlag = nullptr;
  CLI::Option* filterOption = nullptr;
  CLI::Option* fpsOption = nullptr;
  CLI::Option* recordOption = nullptr;

  // Without a window the group is taken out of the help (WithoutGroup): its options are
  // still parsed, so that given they are answered that this build has none.
  explicit WindowGroup(CLI::App& app) {
    const char* const group = kName;
    // The range and default in this text are written by hand, while Take checks against kMaxScale,
    // so a new limit has to be changed in both places. The same goes for --output-scale and
    // kMaxOutputScale.
    scaleOption = AddValue(app, "--scale", scale,
                           "Window size N x (320 x 240), N from 1 to 32 (default 3)", "N", group);
    fullscreenFlag = AddFlag(app, "--fullscreen", "Fill the desktop, borderless", group);
    squareFlag = AddFlag(app, "--square-pixels", "Show 320 x 200 without the 4:3 stretch", group);
    filterOption = AddValue(app, "--filter", filter, "Scaling: sharp (default), nearest or linear",
                            "sharp|nearest|linear", group);
    fpsOption = AddValue(app, "--fps", fps, "Frames shown per second, 0 for unpaced (default 30)",
                         "N", group);
    recordOption = AddValue(app, "--record", record,
                            "Write the session's keys as a key script to replay", "FILE", group);
  }
  WindowGroup(const WindowGroup&) = delete;
  WindowGroup& operator=(const WindowGroup&) = delete;

  // Used to name the offending option when window options meet --headless or --export-model.
  const CLI::Option* FirstGiven() const {
    return FirstGivenOf(
        {scaleOption, fullscreenFlag, squareFlag, filterOption, fpsOption, recordOption});
  }

  // Options that were not given leave the defaults of WindowOptions alone. A refusal can come
  // after earlier fields were already set, so window is only meaningful when this returns true.
  bool Take(WindowOptions& window, std::string& error) const {
    int64_t number = 0;
    if (Given(scaleOption)) {
      if (!ParseNumber("--scale", scale[0], 1, kMaxScale, number, error)) return false;
      window.scale = static_cast<int>(number);
    }
    if (Given(filterOption) && !ParseFilter(filter[0], window.filter, error)) return false;
    if (Given(fpsOption)) {
      // The range starts at 0 here, unlike that of --scale, because 0 is the value for showing
      // frames unpaced.
      if (!ParseNumber("--fps", fps[0], 0, kMaxFps, number, error)) return false;
      window.fps = static_cast<int>(number);
    }
    if (Given(recordOption) && !TakePath("--record", record, window.recordPath, error)) {
      return false;
    }
    window.fullscreen = Given(fullscreenFlag);
    window.squarePixels = Given(squareFlag);
    return true;
  }
};

// An output path taken as it is, once it is known not to be empty.
bool TakePath(const char* option, const std::vector<std::string>& given, std::string& path,
              std::string& error) {
  if (given[0].empty()) {
    error = std::string(option) + ": the path is empty";
    return false;
  }
  path = given[0];
  return true;
}

// Not everything here is confined to headless runs: --keys, --keys-file and --overwrite also work
// in a window, where ParseArguments reads them directly instead of through Take.
struct HeadlessGroup {
  static constexpr const char* kName = "Headless";
  std::vector<std::string> keys, keysFile, passes, frames, gif;
  CLI::Option* headlessFlag = nullptr;
  CLI::Option* keysOption = nullptr;
  CLI::Option* keysFileOption = nullptr;
  CLI::Option* passesOption = nullptr;
  CLI::Option* framesOption = nullptr;
  CLI::Option* overwriteFlag = nullptr;
  CLI::Option* gifOption = nullptr;
  CLI::Option* traceFlag = nullptr;

  // hasWindow changes only the wording of the help. The same options are registered either way.
  HeadlessGroup(CLI::App& app, bool hasWindow) {
    headlessFlag =
        AddFlag(app, "--headless", "Run without a window, driven by a key script", kName);
    keysOption = AddValue(app, "--keys", keys,
                          hasWindow ? "Key events of the run, in a window too (see below)"
                                    : "Key events of the run (see below)",
                          "SCRIPT", kName);
    keysFileOption =
        AddValue(app, "--keys-file", keysFile, "Key events read from a file", "FILE", kName);
    passesOption =
        AddValue(app, "--passes", passes, "End the run after pass N (default 1)", "N", kName);
    framesOption = AddValue(app, "--frames", frames,
                            "Write every frame shown as DIR/pass-NNNNNN.png", "DIR", kName);
    overwriteFlag = AddFlag(app, "--overwrite",
                            hasWindow ? "Remove DIR's old pass-*.png; replace --record's FILE"
                                      : "Remove the pass-*.png files already in DIR first",
                            kName);
    gifOption = AddValue(app, "--gif", gif, "Write every frame shown into one looping animated GIF",
                         "FILE", kName);
    traceFlag = AddFlag(app, "--trace", "Print one JSON object per pass on standard output", kName);
  }
  HeadlessGroup(const HeadlessGroup&) = delete;
  HeadlessGroup& operator=(const HeadlessGroup&) = delete;

  // The first option of the group other than --headless itself.
  const CLI::Option* FirstGiven() const {
    // Serves the check of --export-model, which tolerates none of these, so the options shared
    // with a window are in the list as well.
    return FirstGivenOf({keysOption, keysFileOption, passesOption, framesOption, overwriteFlag,
                         gifOption, traceFlag});
  }
  // The same, of the options that only a headless run takes (a window plays key scripts).
  const CLI::Option* FirstHeadlessOnly() const {
    // Leaves out --keys, --keys-file and --overwrite, which a window accepts too. An option added
    // to this group belongs in this list only if a window must refuse it.
    return FirstGivenOf({passesOption, framesOption, gifOption, traceFlag});
  }

  // Events of the file go in before those of --keys, and nothing here sorts them by pass: a file
  // with "5:Left" and --keys "1:Right" give the event of pass 5 first. Both the headless and the
  // window path call this, each with its own list.
  bool TakeKeys(std::vector<KeyEvent>& events, std::string& error) const {
    if (Given(keysFileOption)) {
      std::string script;
      if (!ReadWholeFile(keysFile[0], script, error)) {
        // The right side is a complete new string before the assignment takes place, so the old
        // message can be used in building the new one.
        error = "--keys-file: " + error;
        return false;
      }
      // A separate list again, so that events receives either the whole file or nothing of it.
      std::vector<KeyEvent> parsed;
      if (!ParseKeyFile(script, keysFile[0], parsed, error)) {
        error = "--keys-file: " + error;
        return false;
      }
      events.insert(events.end(), parsed.begin(), parsed.end());
    }
    // True at once when --keys was not given; otherwise the result is that of AppendScript, which
    // has set the error if it failed.
    return !Given(keysOption) || AppendScript("--keys", keys[0], events, error);
  }

  // The checks run in a fixed order and stop at the first failure, so with several bad options
  // only the first in this order is reported.
  bool Take(HeadlessOptions& run, std::string& error) const {
    if (!TakeKeys(run.keys, error)) return false;
    // ParseNumber writes straight into run.passes, and only on success, so the default stays when
    // the option is missing.
    if (Given(passesOption) &&
        !ParseNumber("--passes", passes[0], 1, kMaxScriptPass, run.passes, error)) {
      return false;
    }
    if (Given(framesOption) && !TakePath("--frames", frames, run.framesDir, error)) return false;
    // In a headless run the flag concerns the frame directory alone, so --gif without --frames
    // does not satisfy it. A window has a different rule for the same flag, checked in
    // ParseArguments.
    if (Given(overwriteFlag) && !Given(framesOption)) {
      error = "--overwrite needs --frames: it removes the frames of an earlier run from DIR";
      return false;
    }
    run.overwrite = Given(overwriteFlag);
    if (Given(gifOption) && !TakePath("--gif", gif, run.gifPath, error)) return false;
    run.trace = Given(traceFlag);
    return true;
  }
};

// Options of both modes: what the pictures written look like.
struct PicturesGroup {
  static constexpr const char* kName = "Pictures";
  std::vector<std::string> scale;
  CLI::Option* scaleOption = nullptr;

  PicturesGroup(CLI::App& app, bool hasWindow) {
    scaleOption = AddValue(app, "--output-scale", scale,
                           hasWindow ? "Frames, GIF, screenshots at N x (320 x 240), N 1 to 16"
                                     : "Frames and GIF at N x (320 x 240), N 1 to 16",
                           "N", kName);
  }
  PicturesGroup(const PicturesGroup&) = delete;
  PicturesGroup& operator=(const PicturesGroup&) = delete;

  // Both modes call this with the field of their own options. Without the option the field keeps
  // its default and the call succeeds.
  bool Take(int& outputScale, std::string& error) const {
    if (!Given(scaleOption)) return true;
    int64_t number = 0;
    if (!ParseNumber("--output-scale", scale[0], 1, kMaxOutputScale, number, error)) return false;
    outputScale = static_cast<int>(number);
    return true;
  }
};

// Mixes two kinds of option: --model and --fit apply in every mode and are read by TakeModel,
// while --export-model is a mode of its own and is read by Take.
struct ModelGroup {
  static constexpr const char* kName = "Model";
  std::vector<std::string> exportPath, modelPath;
  CLI::Option* exportOption = nullptr;
  CLI::Option* modelOption = nullptr;
  CLI::Option* fitFlag = nullptr;

  explicit ModelGroup(CLI::App& app) {
    modelOption =
        AddValue(app, "--model", modelPath,
                 "Show an OBJ mesh: up to 65535 vertices, 32767 triangles", "FILE", kName);
    fitFlag = AddFlag(app, "--fit", "Centre the model, scaled to the built-in model's size", kName);
    exportOption =
        AddValue(app, "--export-model", exportPath,
                 "Write the model (built-in, or --model's) as OBJ and exit", "FILE", kName);
  }
  ModelGroup(const ModelGroup&) = delete;
  ModelGroup& operator=(const ModelGroup&) = delete;

  // The model to show, in every mode.
  bool TakeModel(CommandLine& command, std::string& error) const {
    // An empty path is refused here, so that an empty command.modelPath can only mean that --model
    // was not given.
    if (Given(modelOption)) {
      if (modelPath[0].empty()) {
        error = "--model: the path is empty";
        return false;
      }
      command.modelPath = modelPath[0];
    }
    command.fit = Given(fitFlag);
    return true;
  }

  // `other` is the first option of another mode that was given, or null.
  bool Take(const CLI::Option* other, std::string& path, std::string& error) const {
    // The conflict is reported before the path is looked at, so a wrong combination wins over an
    // empty path.
    if (other != nullptr) {
      error = "--export-model cannot be combined with " + other->get_name();
      return false;
    }
    return TakePath("--export-model", exportPath, path, error);
  }
};

// An argument the parse did not take: a mistyped option most often, so the nearest option
// is offered.
std::string UnknownArgument(const CLI::App& app, const std::vector<std::string>& extras) {
  // Looks for the first word that resembles an option, even behind plain words: "--scal 3" leaves
  // both "--scal" and "3" over, and the first is the one worth naming. A lone "-" does not count
  // as an option. The list must not be empty, since the fallback below reads its front.
  const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& word) {
    return word.size() > 1 && word[0] == '-';
  });
  if (option == extras.end()) {
    return "unexpected argument " + QuotedInput(extras.front()) +
           " (viewer --help lists the options)";
  }
  // Drops a value attached with "=", so "--scal=3" is compared as "--scal". Without an "=" find
  // returns npos and the whole word is kept.
  const std::string typed = option->substr(0, option->find('='));
  std::vector<std::string> names;
  for (const CLI::Option* known : app.get_options()) {
    // CLI11 hands out long names without their dashes; they are put back so that both sides of the
    // comparison have the same form.
    for (const std::string& name : known->get_lnames()) names.push_back("--" + name);
  }
  std::string error = "unknown option " + BoundedInput(typed);
  if (const auto meant = ClosestName(typed, names)) error += "; did you mean " + *meant + "?";
  return error + " (viewer --help lists them)";
}

// The help without the section of `group`: its heading, its options, and the blank lines
// after them.
std::string WithoutGroup(const std::string& help, const std::string& group) {
  // The line break in front makes the name match only at the start of a line. In "A\n\nWindow:\n
  // x\n\nHeadless:\n" the text up to and including that break is kept, the section and the blank
  // line after it go, and "A\n\nHeadless:\n" remains.
  const std::string heading = "\n" + group + ":\n";
  const size_t start = help.find(heading);
  if (start == std::string::npos) return help;
  size_t end = help.find("\n\n", start + heading.size());
  // No blank line follows, so the section reaches to the end of the help and everything from its
  // heading on is dropped.
  if (end == std::string::npos) return help.substr(0, start + 1);
  while (end < help.size() && help[end] == '\n') ++end;
  return help.substr(0, start + 1) + help.substr(end);
}

// kInfo means that a text to print is ready in the command, which ParseArguments counts as
// success; kRefused means that the error is set.
enum class Outcome { kOptions, kInfo, kRefused };

// The general part: the parse itself, --help and --version, and the refusal of any option
// given twice. kOptions leaves the groups' own rules to the caller.
Outcome ParseGeneral(CLI::App& app, int argc, const char* const* argv, bool hasWindow,
                     CommandLine& command, std::string& error) {
  // CLI11 reports --help and --version by exceptions too, and these derive from ParseError like
  // the real errors. The handlers therefore have to stay in this order, with the general one last,
  // or a request for help would be answered as a mistake.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    command.mode = CommandLine::Mode::kInfo;
    command.info = hasWindow ? app.help() : WithoutGroup(app.help(), WindowGroup::kName);
    return Outcome::kInfo;
  } catch (const CLI::CallForVersion& e) {
    command.mode = CommandLine::Mode::kInfo;
    command.info = std::string(e.what()) + "\n";
    return Outcome::kInfo;
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 words this as a count of missing arguments; here it is always one value.
    const std::string what = e.what();
    // Keeps only what stands before the first colon of CLI11's message, which is the option's
    // name.
    error = what.substr(0, what.find(':')) + ": a value is missing";
    return Outcome::kRefused;
  } catch (const CLI::ParseError& e) {
    error = OneLine(e.what());
    return Outcome::kRefused;
  }
  // allow_extras keeps unknown words from throwing, so they must be asked for here; otherwise a
  // mistyped option would be ignored without a word.
  if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
    error = UnknownArgument(app, extras);
    return Outcome::kRefused;
  }
  for (const CLI::Option* option : app.get_options()) {
    // Covers values and flags alike, since every occurrence is counted. It also means that the
    // groups need to look only at element 0 of their lists.
    if (option->count() > 1) {
      error = option->get_name() + " is given more than once";
      return Outcome::kRefused;
    }
  }
  return Outcome::kOptions;
}

bool ParseArguments(int argc, const char* const* argv, bool hasWindow, CommandLine& command,
                    std::string& error) {
  // Starts from the defaults, so nothing of an earlier parse into the same object remains.
  command = CommandLine{};
  CLI::App app{hasWindow ? kDescription : kHeadlessDescription, "viewer"};
  app.footer(Footer(hasWindow));
  app.get_formatter()->column_width(kHelpColumn);
  // Unknown arguments are collected rather than thrown, to be answered with the nearest
  // option.
  app.allow_extras();
  app.set_version_flag("--version", kVersion);
  // The groups in the order the help lists them.
  WindowGroup window(app);
  HeadlessGroup headless(app, hasWindow);
  PicturesGroup pictures(app, hasWindow);
  ModelGroup model(app);

  // From here on the groups' lists are filled. They are local objects to which the app holds
  // references, so the groups have to exist before the parse and stay in place during it.
  switch (ParseGeneral(app, argc, argv, hasWindow, command, error)) {
    case Outcome::kInfo:
      return true;
    case Outcome::kRefused:
      return false;
    case Outcome::kOptions:
      break;
  }
  // Comes before the choice of a mode because every mode shows or writes the model, the export
  // included.
  if (!model.TakeModel(command, error)) return false;

  // Tested first, so that --export-model beside --headless is refused rather than being dropped in
  // favour of a run.
  if (Given(model.exportOption)) {
    // Of the other modes' options, name the one that says most plainly which mode was
    // meant: --headless itself, else a window option.
    const CLI::Option* other =
        Given(headless.headlessFlag) ? headless.headlessFlag : window.FirstGiven();
    if (other == nullptr) other = headless.FirstGiven();
    // The output scale belongs to no single mode, so it is named only when nothing more telling
    // was given. --model and --fit are not asked about, as the export uses them.
    if (other == nullptr && Given(pictures.scaleOption)) other = pictures.scaleOption;
    if (!model.Take(other, command.exportPath, error)) return false;
    command.mode = CommandLine::Mode::kExportModel;
    return true;
  }

  if (Given(headless.headlessFlag)) {
    // Asked before any value is converted, so the user hears of the wrong mode rather than of a
    // bad number in an option that does not apply.
    if (const CLI::Option* const windowOption = window.FirstGiven()) {
      error = windowOption->get_name() + " is a window option and cannot be used with --headless";
      return false;
    }
    if (!headless.Take(command.headless, error)) return false;
    if (!pictures.Take(command.headless.outputScale, error)) return false;
    // Has to follow headless.Take, which fills the two paths. TakePath refuses empty paths, so an
    // empty field here means that the option was not given.
    if (Given(pictures.scaleOption) && command.headless.framesDir.empty() &&
        command.headless.gifPath.empty()) {
      error = "--output-scale needs --frames or --gif: it sets the size of the pictures they write";
      return false;
    }
    command.mode = CommandLine::Mode::kHeadless;
    return true;
  }

  // Without --export-model and --headless the run is a window. Options that only a headless run
  // takes are refused here instead of being ignored.
  if (const CLI::Option* const headlessOption = headless.FirstHeadlessOnly()) {
    error = headlessOption->get_name() + " needs --headless";
    return false;
  }
  if (!window.Take(command.window, error)) return false;
  // Relies on window.Take having run: an empty recordPath then means no --record. --frames cannot
  // be present at this point, having been refused above.
  if (Given(headless.overwriteFlag) && command.window.recordPath.empty()) {
    error =
        "--overwrite needs --record in a window (or --frames with --headless): it replaces "
        "the file of an earlier session";
    return false;
  }
  command.window.overwrite = Given(headless.overwriteFlag);
  if (!pictures.Take(command.window.outputScale, error)) return false;
  if (!headless.TakeKeys(command.window.keys, error)) return false;
  // Also reached when hasWindow is false, since that argument only shapes the help; the caller has
  // to deal with a window being asked for in a build that has none.
  command.mode = CommandLine::Mode::kWindow;
  return true;
}

}  // namespace

// Every refusal passes through OneLine here, so the branches above need not care about line breaks
// in quoted input or library messages. After a false result the command may be partly filled and
// is not to be used.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& command, std::string& error,
                      bool hasWindow) {
  if (ParseArguments(argc, argv, hasWindow, command, error)) return true;
  error = OneLine(error);
  return false;
}

}  // namespace platform
