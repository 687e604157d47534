// The emulated PC that every backend shares: the VGA's DAC and mode set, video memory, the
// keyboard buffer and its break entry, the heap block; and the headless machine's key
// scripts, played by the passes the program announces.
#include "platform/pc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/headless_machine.h"
#include "platform/key_script.h"
#include "platform/pc_keys.h"
#include "test_support.h"
#include "viewer/program.h"
#include "viewer/turn.h"

namespace {

using platform::DacColour;
using platform::EmulatedPc;
using platform::KeyboardBuffer;
using platform::KeyStroke;

// No console stream to echo to, and a heap with room. The tests that need a console file or a full
// heap build their own options.
const EmulatedPc::Options kQuiet{nullptr, false};

// A backend that notes every hook the PC calls, and can have keys arrive while a read waits.
class NotingPc : public EmulatedPc {
 public:
  using EmulatedPc::EmulatedPc;

  // Hooks in the order they were called. Tests compare the whole list, so an extra, missing or
  // misplaced call fails them.
  std::vector<std::string> hooks;
  std::vector<uint8_t> shownPixels;
  DacColour shownColourOne;
  // AwaitInput takes these from the front, one for each wait; once they run out it throws.
  std::vector<KeyStroke> arriveWhileWaiting;

 protected:
  // The mode is written in decimal, so mode 13h is noted as "mode 19".
  void ModeSet(uint8_t mode) override { hooks.push_back("mode " + std::to_string(mode)); }
  void DacLoaded() override { hooks.push_back("dac"); }
  void Show(const uint8_t* pixels, const platform::DacTable& dac) override {
    hooks.push_back("show");
    // The pointer carries no length, so the size must come from kVideoBytes. The copy lets a test
    // look at the picture after the call has returned.
    shownPixels.assign(pixels, pixels + machine::kVideoBytes);
    shownColourOne = dac[1];
  }
  void KeyboardStarted() override { hooks.push_back("keyboard"); }
  void Poll() override { hooks.push_back("poll"); }
  void AwaitInput() override {
    hooks.push_back("await");
    // With nothing left to arrive, waiting on would hang the test, so the wait ends in an
    // exception.
    if (arriveWhileWaiting.empty()) throw std::runtime_error("no key will come");
    Keyboard().Push(arriveWhileWaiting.front());
    arriveWhileWaiting.erase(arriveWhileWaiting.begin());
  }
};

// The register is index & 0xff and each level is kept as level & 0x3f. Values too large wrap
// round; they are neither refused nor clamped.
TEST(EmulatedPc, DacRegistersKeepTheLowEightBitsOfTheIndexAndSixOfEachLevel) {
  struct Case {
    uint16_t index;
    uint8_t red, green, blue;
    size_t registerNumber;
    DacColour stored;
  };
  // In the third case 0x105 falls on register 5, and 64 becomes 0 while 127 and 255 both become
  // 63. In the last, 200 is 3 x 64 + 8 and is stored as 8, and 100 is stored as 36.
  const Case cases[] = {
      {5, 1, 2, 3, 5, {1, 2, 3}},
      {255, 63, 63, 63, 255, {63, 63, 63}},
      {0x105, 64, 127, 255, 5, {0, 63, 63}},
      {0xff00, 0x41, 0x82, 0xc3, 0, {1, 2, 3}},
      {0xffff, 200, 100, 50, 255, {8, 36, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    NotingPc pc(kQuiet);
    pc.SetVideoMode(machine::kModeGraphics);
    // Comparing against the whole earlier table, with one entry replaced, also shows that the
    // other 255 registers were left alone.
    const platform::DacTable before = pc.Dac();
    // Drops the note left by the mode set, so that what follows belongs to the register write.
    pc.hooks.clear();
    pc.SetDacRegister(c.index, c.red, c.green, c.blue);
    EXPECT_EQ(pc.hooks, std::vector<std::string>{"dac"});
    platform::DacTable expected = before;
    expected[c.registerNumber] = c.stored;
    EXPECT_EQ(pc.Dac(), expected);
  }
}

TEST(EmulatedPc, Mode13hLoadsItsPaletteAndClearsVideoMemoryOtherModesLeaveThem) {
  NotingPc pc(kQuiet);
  EXPECT_EQ(pc.Mode(), machine::kModeText);
  EXPECT_EQ(pc.Dac(), platform::DacTable{});  // black until a mode is set
  pc.SetVideoMode(machine::kModeGraphics);
  EXPECT_EQ(pc.Mode(), machine::kModeGraphics);
  EXPECT_EQ(pc.Dac(), platform::Mode13hPalette());

  // Marks both the DAC and video memory, so the text mode set can be seen to leave them and the
  // second graphics mode set to overwrite both.
  pc.SetDacRegister(7, 10, 20, 30);
  const std::vector<uint8_t> frame(machine::kVideoBytes, 9);
  pc.PresentFrame(frame.data());
  pc.SetVideoMode(machine::kModeText);
  EXPECT_EQ(pc.Mode(), machine::kModeText);
  EXPECT_EQ(pc.Dac()[7], (DacColour{10, 20, 30}));
  EXPECT_EQ(pc.VideoMemory(), frame);

  pc.SetVideoMode(machine::kModeGraphics);
  EXPECT_EQ(pc.Dac(), platform::Mode13hPalette());
  EXPECT_EQ(pc.VideoMemory(), std::vector<uint8_t>(machine::kVideoBytes, 0));
  // The single "dac" comes from SetDacRegister: a mode set that loads the palette is reported by
  // its ModeSet hook alone, so a backend must fetch the new colours there.
  EXPECT_EQ(pc.hooks, (std::vector<std::string>{"mode 19", "dac", "show", "mode 3", "mode 19"}));
}

TEST(EmulatedPc, APresentedFrameIsVideoMemoryAndGoesToTheBackendWithTheDac) {
  NotingPc pc(kQuiet);
  pc.SetVideoMode(machine::kModeGraphics);
  pc.SetDacRegister(1, 4, 5, 6);
  std::vector<uint8_t> frame(machine::kVideoBytes);
  // Seven is odd, so any 256 bytes in a row all differ. The last of the 64,000 bytes is 63,999 x 7
  // = 447,993, whose low eight bits are 249.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  pc.PresentFrame(frame.data());
  frame[0] = 99;  // the program's buffer is its own: video memory kept a copy
  EXPECT_EQ(pc.FramesShown(), 1);
  EXPECT_EQ(pc.VideoMemory()[0], 0);
  EXPECT_EQ(pc.VideoMemory()[machine::kVideoBytes - 1],
            static_cast<uint8_t>((machine::kVideoBytes - 1) * 7));
  EXPECT_EQ(pc.shownPixels, pc.VideoMemory());
  EXPECT_EQ(pc.shownColourOne, (DacColour{4, 5, 6}));
}

TEST(EmulatedPc, TheHeapHasOneBlockAndNoneWhenItHasNoRoom) {
  EmulatedPc pc(kQuiet);
  auto* block = static_cast<uint8_t*>(pc.AllocateBlock(machine::kVideoBytes));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[machine::kVideoBytes - 1] = 2;  // the whole block is the program's
  // The first block is still held, so even a request for one byte gets null.
  EXPECT_EQ(pc.AllocateBlock(machine::kVideoBytes), nullptr);
  EXPECT_EQ(pc.AllocateBlock(1), nullptr);

  // The second option stands for a heap without room: here the very first request fails.
  EmulatedPc full(EmulatedPc::Options{nullptr, true});
  EXPECT_EQ(full.AllocateBlock(machine::kVideoBytes), nullptr);
}

TEST(EmulatedPc, EveryLookAtTheKeyboardPollsTheBackendFirst) {
  NotingPc pc(kQuiet);
  pc.InitKeyboard();
  EXPECT_FALSE(pc.KeyWaiting());
  pc.Keyboard().Push(*platform::KeyForCharacter('q'));
  EXPECT_TRUE(pc.KeyWaiting());
  EXPECT_EQ(pc.ReadKeyByte(), 'q');
  // One poll for each of the two KeyWaiting calls and one for the read. With a key already there,
  // the read never gets to AwaitInput.
  EXPECT_EQ(pc.hooks, (std::vector<std::string>{"keyboard", "poll", "poll", "poll"}));
}

TEST(EmulatedPc, AReadOfAnEmptyBufferWaitsForTheBackendsInput) {
  NotingPc pc(kQuiet);
  pc.arriveWhileWaiting = {platform::ExtendedKey(platform::scan::kLeft)};
  // An extended key is read as two bytes, a zero and then its scan code, which ReadKeyCode returns
  // negated: 75 gives -75.
  EXPECT_EQ(viewer::ReadKeyCode(pc), -75);
  // The first byte costs a poll that finds nothing, the wait, and a second poll that finds the
  // key; the scan code's byte costs the last poll.
  EXPECT_EQ(pc.hooks, (std::vector<std::string>{"poll", "await", "poll", "poll"}));
  // Without a backend to bring keys, the read would block for ever.
  EmulatedPc bare(kQuiet);
  EXPECT_THROW(bare.ReadKeyByte(), std::logic_error);
}

TEST(EmulatedPc, ReadingABreakEmptiesTheBufferWritesCaretCAndEndsWith255) {
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  EmulatedPc pc(EmulatedPc::Options{console, false});
  pc.Keyboard().Push(*platform::KeyForCharacter('a'));
  pc.Keyboard().Push(platform::BreakKey());
  // This key waits behind the break, to show that reading the break throws away what follows it.
  pc.Keyboard().Push(*platform::KeyForCharacter('b'));
  EXPECT_EQ(pc.ReadKeyByte(), 'a');
  try {
    pc.ReadKeyByte();
    // Reached if the read returns normally; the break has to leave by way of ProgramExit.
    ADD_FAILURE() << "the break entry was read as a key";
  } catch (const machine::ProgramExit& exit) {
    EXPECT_EQ(exit.code, machine::kExitBreak);
  }
  EXPECT_FALSE(pc.KeyWaiting());
  EXPECT_EQ(pc.Keyboard().Count(), 0);
  EXPECT_EQ(pc.ConsoleText(), "^C\n");
  // The echo left the file position at its end, and C requires a repositioning call between
  // writing to a stream and reading from it.
  std::rewind(console);
  // Zeroed because fread adds no terminator: the three bytes read are followed by zeros, which end
  // the string built from them.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, console), 3u);
  EXPECT_EQ(std::string(text), "^C\n");
  std::fclose(console);
}

// The bytes the keyboard hands out until it is empty; a break entry reads as -1.
std::vector<int> Drain(KeyboardBuffer& buffer) {
  // Ints rather than bytes, so that -1 for a break cannot be mistaken for any value from 0 to 255.
  std::vector<int> bytes;
  uint8_t byte = 0;
  for (;;) {
    switch (buffer.ReadByte(byte)) {
      case KeyboardBuffer::ReadResult::kByte:
        bytes.push_back(byte);
        break;
      case KeyboardBuffer::ReadResult::kBreak:
        bytes.push_back(-1);
        break;
      case KeyboardBuffer::ReadResult::kEmpty:
        return bytes;
    }
  }
}

TEST(KeyboardBuffer, FifteenKeysFitAndTheSixteenthIsDropped) {
  KeyboardBuffer buffer;
  for (char c = 'a'; c < 'a' + KeyboardBuffer::kCapacity; ++c) {
    EXPECT_TRUE(buffer.Push(*platform::KeyForCharacter(c)));
  }
  // Push reports the drop by returning false; the keys already waiting keep their places and
  // order.
  EXPECT_FALSE(buffer.Push(*platform::KeyForCharacter('z')));
  EXPECT_EQ(buffer.Count(), KeyboardBuffer::kCapacity);
  std::vector<int> expected;
  for (char c = 'a'; c < 'a' + KeyboardBuffer::kCapacity; ++c) expected.push_back(c);
  EXPECT_EQ(Drain(buffer), expected);
}

TEST(KeyboardBuffer, ABreakEntryPushedIntoAFullBufferIsDroppedLikeAKey) {
  KeyboardBuffer buffer;
  for (int i = 0; i < KeyboardBuffer::kCapacity; ++i) buffer.Push(*platform::KeyForCharacter('x'));
  // Push does not hold a break back for later; RequestBreak does, as the next test shows.
  EXPECT_FALSE(buffer.Push(platform::BreakKey()));
  EXPECT_EQ(Drain(buffer), std::vector<int>(KeyboardBuffer::kCapacity, 'x'));
}

TEST(KeyboardBuffer, ABreakRequestIsHeldUntilThereIsRoomAndNoKeyPassesIt) {
  KeyboardBuffer buffer;
  for (int i = 0; i < KeyboardBuffer::kCapacity; ++i) buffer.Push(*platform::KeyForCharacter('x'));
  buffer.RequestBreak();
  EXPECT_EQ(buffer.Count(), KeyboardBuffer::kCapacity);
  uint8_t byte = 0;
  // This read frees one place and the held break takes it at once, so the count stays at capacity
  // and the next key is still refused.
  ASSERT_EQ(buffer.ReadByte(byte), KeyboardBuffer::ReadResult::kByte);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(buffer.Count(), KeyboardBuffer::kCapacity);  // the break took the room
  EXPECT_FALSE(buffer.Push(*platform::KeyForCharacter('y')));
  // One x of the fifteen has been read, which leaves fourteen with the break behind them.
  std::vector<int> expected(KeyboardBuffer::kCapacity - 1, 'x');
  expected.push_back(-1);
  EXPECT_EQ(Drain(buffer), expected);
  // With room, a request goes straight in behind the keys waiting.
  buffer.Push(*platform::KeyForCharacter('y'));
  buffer.RequestBreak();
  buffer.Push(*platform::KeyForCharacter('z'));
  // The z went in behind the break and is missing here, because reading the break empties the
  // buffer.
  EXPECT_EQ(Drain(buffer), (std::vector<int>{'y', -1}));
}

TEST(HeadlessMachine, KeysArriveWhenTheirPassIsAnnouncedNotWhenTheKeyboardIsPolled) {
  // "n:key" arrives when pass n begins, "n+:key" when that pass's draw test comes. The script is
  // out of order on purpose: the pass decides when a key arrives, not its place in the text.
  platform::HeadlessMachine machine(testing_support::ScriptOptions("3:c 1+:b 1:a 2+:d", 10));
  const auto pollOften = [&] {
    for (int i = 0; i < 5; ++i) machine.KeyWaiting();
  };
  pollOften();
  EXPECT_EQ(machine.Keyboard().Count(), 0);
  machine.PassBegins(1);
  EXPECT_EQ(machine.Keyboard().Count(), 1);  // a, not yet b
  pollOften();
  EXPECT_EQ(machine.Keyboard().Count(), 1);
  machine.DrawTestComes();
  EXPECT_EQ(machine.Keyboard().Count(), 2);
  machine.PassBegins(2);
  pollOften();
  // Still a and b: d waits for pass 2's draw test, which is not announced here.
  EXPECT_EQ(machine.Keyboard().Count(), 2);
  // Keys of a pass whose draw test never came arrive as the next pass begins.
  machine.PassBegins(3);
  // The late d goes in before pass 3's own c, which gives the order checked below.
  EXPECT_EQ(machine.Keyboard().Count(), 4);
  std::vector<int> order;
  while (machine.KeyWaiting()) order.push_back(machine.ReadKeyByte());
  EXPECT_EQ(order, (std::vector<int>{'a', 'b', 'd', 'c'}));
}

TEST(HeadlessMachine, TheRunEndsWhenThePassAfterTheLimitBegins) {
  for (const int64_t limit : {int64_t{1}, int64_t{7}}) {
    SCOPED_TRACE(limit);
    platform::HeadlessMachine machine(testing_support::ScriptOptions("", limit));
    // Every pass up to and including the limit must begin without an exit. A limit of 1 would show
    // up a count that is off by one.
    for (int64_t pass = 1; pass <= limit; ++pass) machine.PassBegins(pass);
    try {
      machine.PassBegins(limit + 1);
      ADD_FAILURE() << "the run went on past its limit";
    } catch (const machine::ProgramExit& exit) {
      EXPECT_EQ(exit.code, machine::kExitNormal);
    }
  }
}

// The headless machine under a program that looks at the keyboard more often than the
// frame loop does.
class EagerPolls : public platform::HeadlessMachine {
 public:
  using HeadlessMachine::HeadlessMachine;
  bool KeyWaiting() override {
    HeadlessMachine::KeyWaiting();
    HeadlessMachine::KeyWaiting();
    // Looking takes no key out, so the last answer is the one that counts, and the program sees it
    // as from a single call.
    return HeadlessMachine::KeyWaiting();
  }
};

TEST(HeadlessMachine, AScriptPlaysTheSameHoweverOftenTheKeyboardIsPolled) {
  const std::string keys = "1:Right 3+:x 4:Left 4:Up 6+:Down 9:Esc";
  const int64_t passes = 12;
  const testing_support::ScriptRun expected = testing_support::RunScript(keys, passes);

  testing_support::ScriptRun run;
  platform::HeadlessMachine::Options options = testing_support::ScriptOptions(keys, passes);
  // The run collects from two sides: as the machine's sink it receives the frames, and as
  // RunProgram's last argument the pass reports. It is declared before the machine so that it
  // outlives it.
  options.sink = &run;
  EagerPolls machine(options);
  run.exitCode = viewer::RunProgram(machine, testing_support::FixtureModel(), &run);

  EXPECT_EQ(run.exitCode, expected.exitCode);
  // Asserted, not just expected, because the loop below indexes both lists by the same i.
  ASSERT_EQ(run.passes.size(), expected.passes.size());
  ASSERT_EQ(run.passes.size(), 9u);  // Esc's pass is the last
  for (size_t i = 0; i < run.passes.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i + 1));
    EXPECT_EQ(run.passes[i].pass, static_cast<int64_t>(i + 1));
    EXPECT_EQ(run.passes[i].pass, expected.passes[i].pass);
    EXPECT_EQ(run.passes[i].key, expected.passes[i].key);
    EXPECT_EQ(run.passes[i].drawn, expected.passes[i].drawn);
    EXPECT_EQ(run.passes[i].visibleCount, expected.passes[i].visibleCount);
  }
  // Compares whole frames, so a key that took effect a pass early or late would show in the
  // pictures as well as in the reports.
  EXPECT_EQ(run.frames, expected.frames);
}

}  // namespace
