// Window sessions without a display: the command line that plays and records them, the
// names a recording gives keys, and where each key of a session lands in the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli.h"
#include "platform/key_script.h"
#include "platform/keyboard_buffer.h"
#include "platform/pc_keys.h"
#include "platform/session_record.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using platform::CommandLine;
using platform::KeyStroke;
using testing_support::TempDir;

bool Parse(const std::vector<std::string>& args, CommandLine& command, std::string& error) {
  std::vector<const char*> argv = {"viewer"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return platform::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), command, error);
}

std::vector<platform::KeyEvent> Script(const std::string& text) {
  std::vector<platform::KeyEvent> events;
  std::string error;
  EXPECT_TRUE(platform::ParseKeyScript(text, events, error)) << error;
  return events;
}

TEST(WindowCommandLine, KeyScriptsPlayInTheWindowAndTheSessionCanBeRecorded) {
  const TempDir dir;
  dir.WriteFile("keys", "1:Right\n4+:Up\n");
  CommandLine command;
  std::string error;
  ASSERT_TRUE(
      Parse({"--keys-file", dir / "keys", "--keys", "9:Esc", "--record", "s.keys"}, command, error))
      << error;
  EXPECT_EQ(command.mode, CommandLine::Mode::kWindow);
  EXPECT_EQ(command.window.keys, Script("1:Right 4+:Up 9:Esc"));
  EXPECT_EQ(command.window.recordPath, "s.keys");

  EXPECT_FALSE(command.window.overwrite);
  ASSERT_TRUE(Parse({"--record", "s.keys", "--overwrite"}, command, error)) << error;
  EXPECT_TRUE(command.window.overwrite);

  ASSERT_TRUE(Parse({}, command, error)) << error;
  EXPECT_TRUE(command.window.keys.empty());
  EXPECT_TRUE(command.window.recordPath.empty());

  struct Refused {
    std::vector<std::string> args;
    std::string named;
  };
  const Refused refused[] = {
      {{"--headless", "--record", "s.keys"}, "--record"},
      {{"--record", ""}, "--record"},
      {{"--record", "a", "--record", "b"}, "--record"},
      {{"--record"}, "--record"},
      {{"--keys", "1:Nope"}, "Nope"},
      {{"--keys", "1:Up", "--passes", "3"}, "--passes"},
      {{"--keys", "1:Up", "--trace"}, "--trace"},
      {{"--export-model", "m.obj", "--record", "s.keys"}, "--record"},
      {{"--overwrite"}, "--record"},
      {{"--overwrite", "--scale", "2"}, "--record"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.named);
    EXPECT_FALSE(Parse(r.args, command, error));
    EXPECT_NE(error.find(r.named), std::string::npos) << error;
  }
}

// The program reads a key as its character, or minus the scan code of an extended key.
int Code(const KeyStroke& key) {
  return key.character != 0 ? key.character : -key.scan;
}

TEST(ScriptKeyName, EveryKeyIsWrittenAsOneTheProgramReadsTheSame) {
  struct Case {
    KeyStroke key;
    const char* name;
  };
  const Case cases[] = {
      {platform::ExtendedKey(platform::scan::kRight), "Right"},
      {platform::ExtendedKey(platform::scan::kUp), "Up"},
      {platform::ExtendedKey(platform::scan::kF12), "F12"},
      {platform::ExtendedKey(platform::scan::kPgDn), "PgDn"},
      {KeyStroke{1, 27, false}, "Esc"},
      {KeyStroke{26, 27, false}, "Esc"},  // Ctrl+[ is an Esc to the program
      {KeyStroke{28, 13, false}, "Enter"},
      {KeyStroke{57, 32, false}, "Space"},
      {KeyStroke{51, ',', false}, "Comma"},
      {KeyStroke{78, '+', false}, "+"},  // the keypad's plus, read as the main one's
      {KeyStroke{30, 'a', false}, "a"},
      {KeyStroke{30, 'A', false}, "A"},
      {platform::BreakKey(), "Break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ScriptKeyName(c.key), c.name);
    const std::vector<platform::KeyEvent> events = Script(std::string("1:") + c.name);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key.isBreak, c.key.isBreak);
    if (!c.key.isBreak) {
      EXPECT_EQ(Code(events[0].key), Code(c.key));
    }
  }
  // Keys no script can name only stop the turn, as Space does.
  for (const KeyStroke key : {platform::ExtendedKey(116), KeyStroke{30, 1, false},
                              platform::ExtendedKey(45), KeyStroke{14, 127, false}}) {
    SCOPED_TRACE(Code(key));
    EXPECT_EQ(platform::ScriptKeyName(key), "Space");
  }
}

// Drives a recorder as the window's machine does, through the calls of a pass.
struct RecordedSession {
  TempDir dir;
  platform::SessionRecorder recorder;
  platform::KeyboardBuffer buffer;

  RecordedSession() {
    std::string error;
    EXPECT_TRUE(recorder.Open(dir / "session.keys", error)) << error;
    buffer.SetObserver(&recorder);
  }
  void Key(char c) { buffer.Push(*platform::KeyForCharacter(c)); }
  void Test() { recorder.KeyboardTested(); }
  void Read() {
    uint8_t byte = 0;
    buffer.ReadByte(byte);
  }
  std::string Text() const { return testing_support::ReadFileText(dir / "session.keys"); }
};

TEST(SessionRecorder, EachKeyLandsBeforeOrAfterTheFirstTestOfThePassThatFindsIt) {
  RecordedSession s;
  s.Key('a');  // before the first pass: waiting when it begins
  s.recorder.PassBegins(1);
  s.Key('b');  // in the first test's own look at the keyboard
  s.Test();
  s.Read();
  s.Key('c');  // while the key is read
  s.recorder.DrawTestComes();
  s.Key('d');  // as the draw test looks
  s.Test();
  s.Key('e');  // while the frame is drawn or shown: pass 2 finds it waiting
  s.recorder.PassBegins(2);
  s.Test();
  s.Key('f');
  EXPECT_EQ(s.Text(), "1:a\n1:b\n1+:c\n1+:d\n2:e\n2+:f\n");
  EXPECT_EQ(s.recorder.Passes(), 1) << "pass 2 has not reached its draw test";
}

TEST(SessionRecorder, AHeldBreakIsWrittenWhenItEntersTheBuffer) {
  RecordedSession s;
  s.recorder.PassBegins(1);
  s.Test();
  for (int i = 0; i < platform::KeyboardBuffer::kCapacity; ++i) s.Key('x');
  s.buffer.RequestBreak();  // held: the buffer is full
  s.Key('y');               // dropped, and so not written
  s.recorder.DrawTestComes();
  s.Test();
  s.recorder.PassBegins(2);
  s.Test();
  s.Read();  // makes room: the break goes in now
  const std::string text = s.Text();
  EXPECT_EQ(text.find("y"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 9), "2+:Break\n") << text;
}

TEST(SessionRecorder, AnExistingFileIsRefusedUnlessItIsToBeReplaced) {
  const TempDir dir;
  dir.WriteFile("old.keys", "1:Right\n");
  std::string error;
  {
    platform::SessionRecorder recorder;
    EXPECT_FALSE(recorder.Open(dir / "old.keys", error));
    EXPECT_EQ(error, "--record: " + (dir / "old.keys") +
                         " exists already; add --overwrite to replace it, or name another file");
    EXPECT_EQ(testing_support::ReadFileText(dir / "old.keys"), "1:Right\n");
  }
  platform::SessionRecorder recorder;
  EXPECT_TRUE(recorder.Open(dir / "old.keys", error, /*replace=*/true)) << error;
  EXPECT_EQ(testing_support::ReadFileText(dir / "old.keys"), "");
}

// The replay command as a shell reads it: the GIF beside the script, odd names quoted.
TEST(SessionRecorder, TheReplayCommandNamesAGifBesideTheScript) {
  const struct {
    const char* keys;
    const char* command;
  } cases[] = {
      {"s.keys", "viewer --headless --keys-file s.keys --passes 139 --gif s.gif"},
      {"session", "viewer --headless --keys-file session --passes 139 --gif session.gif"},
      {"runs/a.b.keys",
       "viewer --headless --keys-file runs/a.b.keys --passes 139 --gif runs/a.b.gif"},
      {".keys", "viewer --headless --keys-file .keys --passes 139 --gif .keys.gif"},
      {"my run.keys",
       "viewer --headless --keys-file 'my run.keys' --passes 139 --gif 'my run.gif'"},
      {"it's", "viewer --headless --keys-file 'it'\\''s' --passes 139 --gif 'it'\\''s.gif'"},
      {"-x.keys", "viewer --headless --keys-file ./-x.keys --passes 139 --gif ./-x.gif"},
      {"$HOME.keys", "viewer --headless --keys-file '$HOME.keys' --passes 139 --gif '$HOME.gif'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(platform::ReplayCommand(c.keys, 139), c.command);
  }
}

TEST(SessionRecorder, AFileThatCannotBeCreatedIsOneLine) {
  const TempDir dir;
  platform::SessionRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.Open(dir / "missing/session.keys", error));
  EXPECT_NE(error.find("--record"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_FALSE(recorder.IsOpen());
}

}  // namespace
