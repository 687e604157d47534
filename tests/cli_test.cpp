// The command line parsed in-process: what each accepted form asks for, one clear line for
// each kind of bad input, and the checks of output paths before a run.
#include "platform/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/near_names.h"
#include "platform/pc_keys.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_support.h"
#include "viewer_version.h"

namespace {

using platform::CommandLine;
using platform::KeyEvent;
using platform::WindowOptions;
using testing_support::TempDir;

// What one parse gave back: the parser's return value, and the two objects it fills by reference.
// Tests assert `ok` before they look closely at `command`, and print `error` when that assertion
// fails.
struct Parsed {
  bool ok = false;
  CommandLine command;
  std::string error;
};

// Runs the real parser on a list of words as a shell would hand them over. `hasWindow` false asks
// for the parser of a build without a window; the tests that leave it out get the windowed one.
Parsed Parse(const std::vector<std::string>& args, bool hasWindow = true) {
  // Slot 0 is the program's own name, so the words under test begin at index 1 and `Parse({})`
  // means a bare "viewer". The pointers refer into `args`, which outlives the call. No null
  // pointer ends the array, so the count passed along is its only bound.
  std::vector<const char*> argv = {"viewer"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Parsed parsed;
  parsed.ok = platform::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.command,
                                         parsed.error, hasWindow);
  return parsed;
}

// Names a table row in a failure message. The brackets make empty words and blanks visible:
// {"--passes", " 5"} becomes "[--passes] [ 5]", and an empty value shows as "[]".
std::string Join(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + ("[" + arg + "]");
  return text;
}

// The event expected from one piece of a key script. `during` stands for the plus sign after the
// pass number: "3+:Esc" is Event(3, true, kEsc), while "1:Right" is Event(1, false, kRight).
KeyEvent Event(int64_t pass, bool during, platform::KeyStroke key) {
  return KeyEvent{pass, during, key};
}

// The arrows are built from their scan codes and not looked up by name, so comparing them with
// parsed scripts also checks what the parser's names "Right" and "Up" stand for.
const platform::KeyStroke kRight = platform::ExtendedKey(platform::scan::kRight);
const platform::KeyStroke kUp = platform::ExtendedKey(platform::scan::kUp);
// The lookup returns an optional that is unwrapped while this file's globals are set up, before
// any test runs, so "Esc" has to remain a known name.
const platform::KeyStroke kEsc = *platform::KeyForName("Esc");

TEST(CommandLine, NoArgumentsRunsInAWindowWithTheDefaults) {
  const Parsed p = Parse({});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.mode, CommandLine::Mode::kWindow);
  EXPECT_EQ(p.command.window.scale, 3);
  EXPECT_FALSE(p.command.window.fullscreen);
  EXPECT_FALSE(p.command.window.squarePixels);
  EXPECT_EQ(p.command.window.filter, WindowOptions::Filter::kSharp);
  EXPECT_EQ(p.command.window.fps, 30);
}

// Each row states all five window settings, not just those its arguments change, so an option that
// disturbed another one's default would show up too. The rows use both spellings, "--scale 1" and
// "--scale=32".
TEST(CommandLine, WindowOptionsReachTheWindow) {
  struct Case {
    std::vector<std::string> args;
    int scale;
    bool fullscreen;
    bool squarePixels;
    WindowOptions::Filter filter;
    int fps;
  };
  // Scale 1 and 32 and rates 0 and 1000 are the ends of the accepted ranges; the values just
  // outside them (0 and 33, -1 and 1001) are among the refusals of
  // BadInputIsOneLineNamingTheProblem. "007" must be read as decimal 7, leading zeros and all.
  const Case cases[] = {
      {{"--scale", "1"}, 1, false, false, WindowOptions::Filter::kSharp, 30},
      {{"--scale=32", "--fps", "0"}, 32, false, false, WindowOptions::Filter::kSharp, 0},
      {{"--fullscreen", "--filter", "nearest"},
       3,
       true,
       false,
       WindowOptions::Filter::kNearest,
       30},
      {{"--square-pixels", "--filter=linear", "--fps", "1000"},
       3,
       false,
       true,
       WindowOptions::Filter::kLinear,
       1000},
      {{"--filter", "sharp", "--scale", "007"}, 7, false, false, WindowOptions::Filter::kSharp, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const Parsed p = Parse(c.args);
    // ASSERT leaves the whole test function, so the first row that fails to parse ends the loop,
    // whereas a failed EXPECT below lets the other rows run.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.mode, CommandLine::Mode::kWindow);
    EXPECT_EQ(p.command.window.scale, c.scale);
    EXPECT_EQ(p.command.window.fullscreen, c.fullscreen);
    EXPECT_EQ(p.command.window.squarePixels, c.squarePixels);
    EXPECT_EQ(p.command.window.filter, c.filter);
    EXPECT_EQ(p.command.window.fps, c.fps);
  }
}

// An empty path is how an output that was not asked for looks in the parsed command. That leaves
// no room for an empty path given by the user, which is why `--frames ""` and `--gif ""` are
// expected to be refused.
TEST(CommandLine, HeadlessDefaultsToOnePassWithoutKeysOrOutputs) {
  const Parsed p = Parse({"--headless"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.mode, CommandLine::Mode::kHeadless);
  EXPECT_EQ(p.command.headless.passes, 1);
  EXPECT_TRUE(p.command.headless.keys.empty());
  EXPECT_TRUE(p.command.headless.framesDir.empty());
  EXPECT_TRUE(p.command.headless.gifPath.empty());
  EXPECT_FALSE(p.command.headless.trace);
}

TEST(CommandLine, HeadlessOptionsReachTheRun) {
  // `--passes` comes before `--headless` on purpose: the mode an option belongs to may be named
  // after it. The script mixes a blank and a comma as separators.
  const Parsed p = Parse({"--passes", "12", "--headless", "--keys", "1:Right 3+:Esc,2:Up",
                          "--frames", "out", "--gif", "run.gif", "--trace"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.mode, CommandLine::Mode::kHeadless);
  EXPECT_EQ(p.command.headless.passes, 12);
  // Events keep the order in which they were written, here passes 1, 3, 2, and are not sorted by
  // pass. The parentheses round the vector keep the macro from splitting its arguments at the
  // commas inside the braces.
  EXPECT_EQ(
      p.command.headless.keys,
      (std::vector<KeyEvent>{Event(1, false, kRight), Event(3, true, kEsc), Event(2, false, kUp)}));
  EXPECT_EQ(p.command.headless.framesDir, "out");
  EXPECT_EQ(p.command.headless.gifPath, "run.gif");
  EXPECT_TRUE(p.command.headless.trace);
}

TEST(CommandLine, PassCountsRunFromOneToTheLargestScriptPass) {
  // Both ends of the range are taken. The upper one, 1000000000000, does not fit in 32 bits, hence
  // int64_t; one more than that is refused in the table of bad input.
  for (const auto& [text, passes] :
       {std::pair<std::string, int64_t>{"1", 1}, {"1000000000000", platform::kMaxScriptPass}}) {
    const Parsed p = Parse({"--headless", "--passes=" + text});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.headless.passes, passes);
  }
}

TEST(CommandLine, KeysFileEventsComeBeforeTheCommandLinesAndMaySpanLines) {
  const TempDir dir;
  // Separators may pile up: a comma before a CRLF line end, an empty line, leading blanks and a
  // trailing tab must not produce empty events or errors.
  dir.WriteFile("keys", "1:Right,\r\n2+:Up\n\n  3:Esc\t\n");
  // `--keys` stands first here, yet its event is expected last. The order of the options does not
  // matter: the file's three events lead and the command line's follows.
  const Parsed both = Parse({"--headless", "--keys", "1:Up", "--keys-file", dir / "keys"});
  ASSERT_TRUE(both.ok) << both.error;
  EXPECT_EQ(both.command.headless.keys,
            (std::vector<KeyEvent>{Event(1, false, kRight), Event(2, true, kUp),
                                   Event(3, false, kEsc), Event(1, false, kUp)}));

  // A file without any events is valid input and gives an empty script, not an error.
  dir.WriteFile("empty", "");
  const Parsed empty = Parse({"--headless", "--keys-file", dir / "empty"});
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_TRUE(empty.command.headless.keys.empty());
}

TEST(CommandLine, ExportModelStandsAlone) {
  const Parsed p = Parse({"--export-model", "model.obj"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.mode, CommandLine::Mode::kExportModel);
  EXPECT_EQ(p.command.exportPath, "model.obj");
}

TEST(CommandLine, HelpAndVersionAreTextForStandardOutput) {
  const Parsed help = Parse({"--help"});
  ASSERT_TRUE(help.ok) << help.error;
  EXPECT_EQ(help.command.mode, CommandLine::Mode::kInfo);
  for (const char* option :
       {"--headless", "--keys-file", "--passes", "--frames", "--gif", "--trace", "--export-model",
        "--scale", "--fullscreen", "--square-pixels", "--filter", "--fps", "--version"}) {
    EXPECT_NE(help.command.info.find(option), std::string::npos) << option;
  }
  const Parsed shortHelp = Parse({"-h"});
  ASSERT_TRUE(shortHelp.ok);
  // The short form has to give the very same text, so the checks of `help` here hold for `-h` as
  // well.
  EXPECT_EQ(shortHelp.command.info, help.command.info);
  // The window's own keys and the exit codes, in lines that fit a terminal of 80 columns.
  for (const char* fact : {"Alt+Enter", "Ctrl+F5", "Print Screen", "Ctrl+Break", "Ctrl+C",
                           "Exit codes:", "255", "207", "--overwrite"}) {
    EXPECT_NE(help.command.info.find(fact), std::string::npos) << fact;
  }
  for (const std::string& line : testing_support::Lines(help.command.info)) {
    // size() counts bytes, which equals columns as long as the help is plain ASCII; a character of
    // several bytes would use up more of the 80 than it shows.
    EXPECT_LE(line.size(), 80u) << line;
  }

  // A build without a window (the node command line) lists neither its options nor its keys.
  const Parsed headless = Parse({"--help"}, /*hasWindow=*/false);
  ASSERT_TRUE(headless.ok) << headless.error;
  // These are plain substring searches. "--scale" can be demanded absent although "--output-scale"
  // must be present, because the latter has only one hyphen before "scale".
  for (const char* absent : {"--scale", "--fullscreen", "--square-pixels", "--filter", "--fps",
                             "--record", "Alt+Enter", "Ctrl+F5", "Print Screen", "Ctrl+Break",
                             "screenshots", "in a window too", "window is closed"}) {
    EXPECT_EQ(headless.command.info.find(absent), std::string::npos) << absent;
  }
  for (const char* present :
       {"--headless", "--keys-file", "--frames", "--gif", "--trace", "--output-scale",
        "--overwrite", "This build has no window", "Ctrl+C", "Exit codes:"}) {
    EXPECT_NE(headless.command.info.find(present), std::string::npos) << present;
  }
  for (const std::string& line : testing_support::Lines(headless.command.info)) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_NE(headless.command.info.find("\n\nHeadless:\n"), std::string::npos) << "one gap";
  // Out of the help, the window's options are still known by name to its refusals.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--record", "a", "--record", "b"},
        std::vector<std::string>{"--headless", "--record", "a"},
        std::vector<std::string>{"--record"}}) {
    // The three rows are refused for different reasons: given twice, combined with `--headless`,
    // and lacking a value. In each the message must still name the option.
    const Parsed refused = Parse(args, /*hasWindow=*/false);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("--record"), std::string::npos) << refused.error;
  }

  const Parsed version = Parse({"--version"});
  ASSERT_TRUE(version.ok) << version.error;
  EXPECT_EQ(version.command.mode, CommandLine::Mode::kInfo);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same idiom checks the start of messages further down.
  EXPECT_EQ(version.command.info.rfind("viewer ", 0), 0u) << version.command.info;
  EXPECT_EQ(version.command.info.back(), '\n');
}

// Each row pairs arguments with a fragment the error must contain, so the wording may change but
// the culprit must stay named. Where an option lacks its mode, as with a lone `--trace`, the
// fragment is the missing `--headless`.
TEST(CommandLine, BadInputIsOneLineNamingTheProblem) {
  const TempDir dir;
  // The bad name is on the second line. Two rows use this file, since its message has to mention
  // both the bad key and the path of the file.
  dir.WriteFile("bad-keys", "1:Right\n2:Nope\n");
  // "1:Esc" in little-endian UTF-16: two bytes of mark and five two-byte characters make 12. The
  // length is given because a string built from the literal alone would end at the first zero
  // byte. The literal is split after \xfe because a hex escape swallows every hex digit that
  // follows, and "1" is one.
  dir.WriteFile("utf16le", std::string("\xff\xfe"
                                       "1\0:\0E\0s\0c\0",
                                       12));
  // The same text in big-endian order, also 12 bytes. Here the split after "\0" is needed because
  // an octal escape takes up to three digits, so "\01" would be a single character.
  dir.WriteFile("utf16be", std::string("\xfe\xff"
                                       "\0"
                                       "1\0:\0E\0s\0c",
                                       12));
  // Little-endian without a mark, so 10 bytes; only the zero bytes between the characters can tell
  // it from ordinary text.
  dir.WriteFile("utf16bare", std::string("1\0:\0E\0s\0c\0", 10));
  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the message must mention
  };
  // Some rows sit close to accepted input. "Sharp" is refused because filter names are matched
  // with their case, unlike key names, and repeating `--passes 2` is refused even though both
  // values agree.
  const Case cases[] = {
      // Unknown options and stray words.
      {{"--bogus"}, "--bogus"},
      {{"--headless", "stray"}, "stray"},
      {{"-x"}, "-x"},
      // Numbers: zero passes, signs, other bases, exponents, blanks, overflow.
      {{"--headless", "--passes", "0"}, "--passes"},
      {{"--headless", "--passes", "-1"}, "--passes"},
      {{"--headless", "--passes", "+5"}, "--passes"},
      {{"--headless", "--passes", "0x10"}, "--passes"},
      {{"--headless", "--passes", "1e3"}, "--passes"},
      {{"--headless", "--passes", " 5"}, "--passes"},
      {{"--headless", "--passes", "2.5"}, "--passes"},
      {{"--headless", "--passes", ""}, "--passes"},
      {{"--headless", "--passes", "1000000000001"}, "--passes"},
      {{"--headless", "--passes", "99999999999999999999999999"}, "--passes"},
      {{"--headless", "--passes"}, "--passes"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "33"}, "--scale"},
      {{"--scale", "two"}, "--scale"},
      {{"--fps", "-1"}, "--fps"},
      {{"--fps", "1001"}, "--fps"},
      {{"--filter", "bilinear"}, "--filter"},
      {{"--filter", "Sharp"}, "--filter"},
      {{"--filter"}, "--filter"},
      // Options given twice, flags included.
      {{"--headless", "--passes", "2", "--passes", "2"}, "--passes"},
      {{"--headless", "--trace", "--trace"}, "--trace"},
      {{"--headless", "--headless"}, "--headless"},
      {{"--headless", "--keys", "1:Up", "--keys", "2:Up"}, "--keys"},
      {{"--fullscreen", "--fullscreen"}, "--fullscreen"},
      {{"--export-model", "a.obj", "--export-model", "b.obj"}, "--export-model"},
      // Key scripts.
      {{"--headless", "--keys", "1:Nope"}, "Nope"},
      {{"--headless", "--keys", "0:Esc"}, "0:Esc"},
      {{"--headless", "--keys", "1:Esc x"}, "\"x\""},
      {{"--headless", "--keys", "1-:Esc"}, "1-:Esc"},
      {{"--headless", "--keys", "1:"}, "1:"},
      {{"--headless", "--keys-file", dir / "missing"}, dir / "missing"},
      // UTF-16, with its mark either way round or without one: said as such.
      {{"--headless", "--keys-file", dir / "utf16le"}, "is UTF-16 text; save it as UTF-8"},
      {{"--headless", "--keys-file", dir / "utf16be"}, "is UTF-16 text; save it as UTF-8"},
      {{"--headless", "--keys-file", dir / "utf16bare"}, "is UTF-16 text; save it as UTF-8"},
      {{"--headless", "--keys-file", dir.Path()}, dir.Path()},
      {{"--headless", "--keys-file", dir / "bad-keys"}, "Nope"},
      {{"--headless", "--keys-file", dir / "bad-keys"}, dir / "bad-keys"},
      // Options of one mode in another.
      {{"--headless", "--scale", "2"}, "--scale"},
      {{"--headless", "--fullscreen"}, "--fullscreen"},
      {{"--fps", "10", "--headless"}, "--fps"},
      {{"--trace"}, "--headless"},
      {{"--passes", "3"}, "--passes"},
      {{"--frames", "out"}, "--headless"},
      {{"--export-model", "m.obj", "--headless"}, "--headless"},
      {{"--export-model", "m.obj", "--scale", "2"}, "--scale"},
      {{"--export-model", "m.obj", "--trace"}, "--trace"},
      // Empty paths.
      {{"--headless", "--frames", ""}, "--frames"},
      {{"--headless", "--gif", ""}, "--gif"},
      {{"--export-model", ""}, "--export-model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.error.empty());
    // The message goes to the user as a single line, so it must not carry a line break, whatever
    // the arguments or the keys file held.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
  }
}

// The scale belongs to whatever writes pictures. A window run takes it without any output option,
// a headless run only together with `--frames` or `--gif`, and a model export not at all.
TEST(CommandLine, TheOutputScaleReachesTheFramesTheAnimationAndTheScreenshots) {
  const Parsed window = Parse({"--output-scale", "5", "--scale", "2"});
  ASSERT_TRUE(window.ok) << window.error;
  EXPECT_EQ(window.command.window.outputScale, 5);
  // 0 means the option was not given. It cannot be mistaken for a user's choice, because the
  // accepted values run from 1 to 16.
  EXPECT_EQ(Parse({}).command.window.outputScale, 0);
  for (const auto& args : {std::vector<std::string>{"--headless", "--frames", "out"},
                           std::vector<std::string>{"--headless", "--gif", "a.gif"}}) {
    std::vector<std::string> scaled = args;
    scaled.insert(scaled.end(), {"--output-scale", "16"});
    const Parsed p = Parse(scaled);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.headless.outputScale, 16);
    // The same arguments without the scale, parsed afresh, show that the 16 above came from the
    // option and not from `--frames` or `--gif`.
    EXPECT_EQ(Parse(args).command.headless.outputScale, 0);
  }
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--output-scale", "0"}, "--output-scale: expected a whole number from 1 to 16"},
      {{"--output-scale", "17"}, "--output-scale: expected a whole number from 1 to 16"},
      {{"--headless", "--trace", "--output-scale", "2"}, "--output-scale needs --frames or --gif"},
      {{"--export-model", "m.obj", "--output-scale", "2"},
       "cannot be combined with --output-scale"},
  };
  for (const auto& [args, message] : refused) {
    SCOPED_TRACE(Join(args));
    const Parsed p = Parse(args);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(message), std::string::npos) << p.error;
  }
}

// The man page says what --help says: the same options, for the same version.
TEST(CommandLine, TheManPageListsTheOptionsOfTheHelp) {
  const std::string page =
      testing_support::ReadFileText(testing_support::DataPath("../../docs/viewer.1"));
  // Without a page there is nothing to compare, so the test stops here.
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("\"viewer " VIEWER_VERSION "\""), std::string::npos)
      << "the man page is not of version " VIEWER_VERSION;

  // In the page, each option is the first word of the line after a .TP, up to KEYS.
  std::set<std::string> inPage;
  // Cutting at the KEYS heading keeps later sections from adding entries. If the heading is
  // absent, find gives npos and the whole page is kept.
  const std::vector<std::string> lines =
      testing_support::Lines(page.substr(0, page.find(".SH KEYS")));
  // The bound is written as i + 1 < size so that lines[i + 1] exists, and so that an empty list
  // does not make an unsigned size() - 1 wrap round.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string line = lines[i + 1];
    // The man page writes a hyphen as backslash and hyphen. Each round removes one backslash, so
    // the search runs out of matches and the loop ends.
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    // Picks every option out of the line: from a hyphen, take letters, digits and further hyphens.
    // "-h, --help" gives "-h" and "--help", and "--square-pixels" stays whole. The hyphen itself
    // is counted, so `end` lies beyond `at` and each search starts further on.
    for (size_t at = line.find('-'); at != std::string::npos; at = line.find('-', at)) {
      size_t end = at;
      while (end < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-'))
        ++end;
      inPage.insert(line.substr(at, end - at));
      at = end;
    }
  }

  std::set<std::string> inHelp;
  for (const std::string& line : testing_support::Lines(Parse({"--help"}).command.info)) {
    // The help's layout is relied on here: an option line is indented by two blanks and starts
    // with a hyphen, and everything else is skipped.
    if (!line.starts_with("  -")) continue;
    // The names run from column 2 to the next blank, so several names of one option must be joined
    // by commas without blanks. On a line with no further blank the length comes out huge and
    // substr clips it to the end.
    std::string names = line.substr(2, line.find(' ', 2) - 2);
    // Splits at the commas. For "-h,--help", 9 characters long, the first comma is at 2 and the
    // next name starts at 3; then no comma is found, min puts the end at 9, and start becomes 10,
    // which ends the loop.
    for (size_t start = 0; start <= names.size();) {
      const size_t comma = std::min(names.find(',', start), names.size());
      inHelp.insert(names.substr(start, comma - start));
      start = comma + 1;
    }
  }
  // Guards the comparison below: if a change of layout left both sets empty, they would be equal
  // and the test would pass without checking anything.
  EXPECT_GE(inHelp.size(), 18u);
  EXPECT_EQ(inPage, inHelp);
}

// A mistyped option is answered with the option meant, when one is near enough.
TEST(CommandLine, AnUnknownOptionIsAnsweredWithTheNearestOne) {
  // The messages are compared whole. "--pases=5" is reported without its value, and a name wrong
  // only in case, such as "--FPS", is still unknown but gets a suggestion. "--bogus" is near
  // nothing and gets none, and a word without a hyphen has a wording of its own.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--headless", "--pases", "5"},
       "unknown option --pases; did you mean --passes? (viewer --help lists them)"},
      {{"--headless", "--pases=5"},
       "unknown option --pases; did you mean --passes? (viewer --help lists them)"},
      {{"--fulscreen"},
       "unknown option --fulscreen; did you mean --fullscreen? (viewer --help "
       "lists them)"},
      {{"--headless", "--trace", "--frmaes", "out"},
       "unknown option --frmaes; did you mean --frames? (viewer --help lists them)"},
      {{"--sacle", "2"},
       "unknown option --sacle; did you mean --scale? (viewer --help lists them)"},
      {{"--Headless"},
       "unknown option --Headless; did you mean --headless? (viewer --help lists them)"},
      {{"--FPS", "2"}, "unknown option --FPS; did you mean --fps? (viewer --help lists them)"},
      {{"--bogus"}, "unknown option --bogus (viewer --help lists them)"},
      {{"-x"}, "unknown option -x (viewer --help lists them)"},
      {{"--headless", "5"}, "unexpected argument \"5\" (viewer --help lists the options)"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(Join(args));
    const Parsed p = Parse(args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, message);
  }
}

TEST(NearNames, OnlyASlipOfTheFingersIsOffered) {
  const std::vector<std::string> names = {"Right", "Left", "Up", "Down", "Esc", "PgUp"};
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Rigth", "Right"},     // two letters swapped
      {"rihgt", "Right"},     // in any case
      {"Lef", "Left"},        // one left out
      {"Dowwn", "Down"},      // one too many
      {"PgUo", "PgUp"},       // one wrong
      {"Rgt", std::nullopt},  // two edits in three letters
      {"Xy", std::nullopt},   // nothing near
      {"Escape1", std::nullopt},
  };
  for (const auto& [typed, meant] : cases) {
    SCOPED_TRACE(typed);
    // The answer is spelled as in the list, not as typed: "rihgt" gives "Right". An empty optional
    // means that no suggestion is made.
    EXPECT_EQ(platform::ClosestName(typed, names), meant);
  }
  // Swapping two neighbouring letters counts as one edit; plain insertions, deletions and
  // substitutions would need two. This is what keeps "Rigth" within reach of "Right".
  EXPECT_EQ(platform::EditDistance("abc", "acb"), 1u);
  EXPECT_EQ(platform::EditDistance("", "abc"), 3u);
  EXPECT_EQ(platform::EditDistance("kitten", "sitting"), 3u);
}

// The other common names of keys are the same keys; an unknown one gets the list.
TEST(KeyScripts, OtherNamesAreTheSameKeysAndAnUnknownNameListsThemAll) {
  const std::pair<const char*, const char*> aliases[] = {
      {"Escape", "Esc"},    {"RETURN", "Enter"}, {"pageup", "PgUp"},
      {"PageDown", "PgDn"}, {"Insert", "Ins"},   {"delete", "Del"},
  };
  for (const auto& [alias, name] : aliases) {
    SCOPED_TRACE(alias);
    // Checked first because two empty optionals compare equal: if both the alias and the name were
    // unknown, the comparison below would pass.
    ASSERT_TRUE(platform::KeyForName(alias).has_value());
    EXPECT_EQ(platform::KeyForName(alias), platform::KeyForName(name));
  }
  const Parsed p = Parse({"--headless", "--keys", "1:Rigth"});
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.error.find("unknown key \"Rigth\"; did you mean Right?"), std::string::npos)
      << p.error;
  for (const std::string& name : platform::KeyNames()) {
    // The message shortens the function keys to a range, so "F2" and the like do not appear in it.
    // "F1" is still looked for, as the range begins with it.
    if (name.size() >= 2 && name[0] == 'F' && name != "F1") continue;  // F1..F12 below
    EXPECT_NE(p.error.find(" " + name), std::string::npos) << name << " in " << p.error;
  }
  EXPECT_NE(p.error.find("F1..F12"), std::string::npos) << p.error;
}

// Keys files: comments, a byte order mark, and errors that say where.
TEST(KeyScripts, KeysFilesTakeCommentsAndAByteOrderMarkAndErrorsSayWhere) {
  const TempDir dir;
  // In the last line the "#" right after the colon is the key itself, while the next one, after a
  // blank, starts a comment that swallows "4:Esc". With "#2:Up" commented out as well, two events
  // remain.
  dir.WriteFile("good", "\xef\xbb\xbf# the turn\n1:Right  # to the right\n#2:Up\n3:# # 4:Esc\n");
  const Parsed good = Parse({"--headless", "--keys-file", dir / "good"});
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.command.headless.keys,
            (std::vector<KeyEvent>{Event(1, false, kRight),
                                   Event(3, false, *platform::KeyForCharacter('#'))}));

  // The numbers are line and column, both counted from 1. In "  2:Nope" the event starts at column
  // 3. The byte order mark takes up no columns, so "0:Esc" after "1:Up " is at 6. Comment lines
  // count as lines, and CRLF counts as one line break.
  const std::pair<std::string, std::string> bad[] = {
      {"1:Right\n  2:Nope\n", ":2:3: key event \"2:Nope\""},
      {"\xef\xbb\xbf"
       "1:Up 0:Esc",
       ":1:6: key event \"0:Esc\""},
      {"# 1:Nope\n1:Up,2:Up,x\n", ":2:11: key event \"x\""},
      {"1:Up\r\n2:Up\r\n3:\r\n", ":3:1: key event \"3:\""},
  };
  for (const auto& [text, where] : bad) {
    SCOPED_TRACE(text);
    dir.WriteFile("bad", text);
    const Parsed p = Parse({"--headless", "--keys-file", dir / "bad"});
    EXPECT_FALSE(p.ok);
    // The slash binds tighter than the plus, so the path is joined first; the message must begin
    // with option, path and position in that order.
    EXPECT_EQ(p.error.rfind("--keys-file: " + dir / "bad" + where, 0), 0u) << p.error;
  }
  // On the command line a # is a key like any other, not a comment.
  const Parsed hash = Parse({"--headless", "--keys", "1:Up #"});
  // Without the comment rule the lone "#" is an event with no pass number, and so is refused; in a
  // keys file the same text would be accepted.
  EXPECT_FALSE(hash.ok);
}

TEST(OutputPaths, AFileMustBeCreatableInAnExistingWritableDirectory) {
  const TempDir dir;
  dir.WriteFile("plain", "x");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  struct Case {
    std::string path;
    bool ok;
  };
  // An existing file may be named, but not a directory, with or without a trailing slash. The
  // parent must exist and be a directory itself, which rules out "plain/new.gif".
  const Case cases[] = {
      {dir / "new.gif", true},          {dir / "plain", true},  // replaced when the run ends
      {dir / "sub/new.gif", true},      {dir / "sub", false},           {dir / "sub/", false},
      {dir / "missing/new.gif", false}, {dir / "plain/new.gif", false}, {"", false},
  };
  // The check has to answer without creating or removing anything, as a trial file left behind
  // would. The listing is compared once all rows are done.
  const std::vector<std::string> before = dir.Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(platform::CheckOutputFile("--gif", c.path, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_EQ(error.rfind("--gif: ", 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  EXPECT_EQ(dir.Entries(), before) << "a check created something";
}

TEST(OutputPaths, ADirectoryMustExistOrBeCreatableOneLevelDeep) {
  const TempDir dir;
  dir.WriteFile("plain", "x");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  struct Case {
    std::string path;
    bool ok;
    bool exists;
  };
  // One missing level is accepted and reported through `exists` as false; two missing levels are
  // not. A trailing slash makes no difference here.
  const Case cases[] = {
      {dir / "sub", true, true},
      {dir / "sub/", true, true},
      {dir / "new", true, false},
      {dir / "new/", true, false},
      {dir / "sub/new", true, false},
      {dir / "missing/new", false, false},
      {dir / "plain", false, false},
      {dir / "plain/new", false, false},
      {"", false, false},
  };
  const std::vector<std::string> before = dir.Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    // Starts as the opposite of the expected answer, so a check that accepts the path but forgets
    // to set `exists` fails. For refused paths its value is not looked at.
    bool exists = !c.exists;
    EXPECT_EQ(platform::CheckOutputDirectory("--frames", c.path, exists, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(exists, c.exists);
    } else {
      EXPECT_EQ(error.rfind("--frames: ", 0), 0u) << error;
    }
  }
  EXPECT_EQ(dir.Entries(), before) << "a check created something";
}

TEST(OutputPaths, AReadOnlyDirectoryIsRefused) {
  // The superuser may write to a directory whatever its mode bits say, so the refusals below would
  // not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const TempDir dir;
  // Mode 0555 can be read and entered but not written. The three checks cover a file inside it,
  // the directory itself as the place for frames, and a new directory to be made within it.
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
  std::string error;
  bool exists = false;
  EXPECT_FALSE(platform::CheckOutputFile("--gif", dir / "locked/a.gif", error));
  EXPECT_FALSE(platform::CheckOutputDirectory("--frames", dir / "locked", exists, error));
  EXPECT_FALSE(platform::CheckOutputDirectory("--frames", dir / "locked/new", exists, error));
  chmod((dir / "locked").c_str(), 0755);
}

}  // namespace
