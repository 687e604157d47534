// The headless program through long key scripts, run as a user runs it: its trace, its frames
// or animation, what it writes to standard error and its exit code must be, byte for byte,
// what the x86 build with the coprocessor's extended type writes. Their SHA-256 digests, as
// that build wrote them, are in tests/data/sameness/expected.txt (tools/record-sameness.sh
// writes the file); every other platform and configuration is held to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/headless_run.h"
#include "platform/key_script.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// SHA-256 as FIPS 180-4 defines it, so that the digests can be made with any sha256sum.
class Sha256 {
 public:
  void Update(std::string_view data) {
    for (const char c : data) {
      block_[used_++] = static_cast<uint8_t>(c);
      if (used_ == 64) {
        Compress();
        used_ = 0;
      }
    }
    length_ += data.size();
  }

  std::string Hex() {
    const uint64_t bits = length_ * 8;
    Update(std::string(1, '\x80'));
    while (used_ != 56) Update(std::string(1, '\0'));
    std::string tail;
    for (int i = 7; i >= 0; --i) tail += static_cast<char>(bits >> (8 * i));
    Update(tail);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const uint32_t word : state_) {
      for (int i = 7; i >= 0; --i) hex += digits[(word >> (4 * i)) & 0xf];
    }
    return hex;
  }

 private:
  static uint32_t Rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

  void Compress() {
    static constexpr std::array<uint32_t, 64> k = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::array<uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
             uint32_t{block_[4 * i + 2]} << 8 | uint32_t{block_[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const uint32_t out[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) state_[i] += out[i];
  }

  std::array<uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<uint8_t, 64> block_{};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

std::string DigestOf(std::string_view data) {
  Sha256 sha;
  sha.Update(data);
  return sha.Hex();
}

TEST(Sha256, GivesTheStandardsDigestsWhateverPiecesTheDataComesIn) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the block, so the padding takes a second one.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(DigestOf(c.data), c.digest);
    for (const size_t piece : {1, 7, 63, 64, 65}) {
      Sha256 sha;
      for (size_t at = 0; at < c.data.size(); at += piece) {
        sha.Update(std::string_view(c.data).substr(at, piece));
      }
      EXPECT_EQ(sha.Hex(), c.digest) << "in pieces of " << piece;
    }
  }
}

// The outputs are only worth comparing if the program of this build is what ran: in a cross
// build through the emulator, the system's own programs as they are.
TEST(StartingPrograms, TheProgramsOfThisBuildGoThroughTheEmulatorWhereThereIsOne) {
#ifdef VIEWER_TEST_UNDER_EMULATION
  ASSERT_FALSE(testing_support::EmulatorWords().empty());
#endif
  EXPECT_EQ(testing_support::NeedsEmulator(VIEWER_EXECUTABLE),
            !testing_support::EmulatorWords().empty());
  EXPECT_FALSE(testing_support::NeedsEmulator("/bin/sh"));
  EXPECT_FALSE(testing_support::NeedsEmulator(testing_support::DataPath("sameness/cases.txt")));

  const TempDir dir;
  const testing_support::ProcessResult r =
      testing_support::RunProcess({VIEWER_EXECUTABLE, "--version"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("viewer ", 0), 0u) << r.out;
}

TEST(StartingPrograms, AShellCommandKeepsEveryWordWhole) {
  const TempDir dir;
  const std::vector<std::string> words = {"printf", "[%s]", "two words", "it's", "$HOME", "*", ""};
  const testing_support::ProcessResult r = testing_support::RunProcess(
      {"/bin/sh", "-c", testing_support::ShellCommand(words)}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[two words][it's][$HOME][*][]");
}

struct SamenessCase {
  std::string name;
  std::string passes;
  std::vector<std::string> outputs;  // gif, frames
};

void PrintTo(const SamenessCase& c, std::ostream* os) {
  *os << c.name;
}

// tests/data/sameness/cases.txt: NAME PASSES OUTPUT[,OUTPUT...]; # starts a comment line.
std::vector<SamenessCase> Cases() {
  std::vector<SamenessCase> cases;
  std::istringstream in(
      testing_support::ReadFileText(testing_support::DataPath("sameness/cases.txt")));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    SamenessCase c;
    std::string outputs;
    fields >> c.name >> c.passes >> outputs;
    std::istringstream list(outputs);
    for (std::string output; std::getline(list, output, ',');) c.outputs.push_back(output);
    cases.push_back(c);
  }
  return cases;
}

// expected.txt: "NAME exit CODE" and "NAME OUTPUT SIZE SHA256" lines, per case.
std::map<std::string, std::vector<std::string>> Expected() {
  std::map<std::string, std::vector<std::string>> expected;
  std::istringstream in(
      testing_support::ReadFileText(testing_support::DataPath("sameness/expected.txt")));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    expected[line.substr(0, space)].push_back(line.substr(space + 1));
  }
  return expected;
}

std::vector<std::string> ViewerArguments(const SamenessCase& c) {
  std::vector<std::string> args = {
      "--headless", "--keys-file", testing_support::DataPath("sameness/" + c.name + ".keys"),
      "--passes",   c.passes,      "--trace"};
  for (const std::string& output : c.outputs) {
    if (output == "gif") {
      args.insert(args.end(), {"--gif", "run.gif"});
    } else if (output == "frames") {
      args.insert(args.end(), {"--frames", "frames"});
    } else {
      ADD_FAILURE() << c.name << ": unknown output " << output;
    }
  }
  return args;
}

// An output as expected.txt records it: its size and digest.
std::string Described(const std::string& data) {
  return std::to_string(data.size()) + " " + DigestOf(data);
}

// What a run left: its exit code, what it wrote to its streams, and the folder it ran in.
struct RunOutputs {
  int exitCode = -1;
  std::string out, err;
};

// Holds each output of case `c`'s run to the reference build's digests: "exit", "stdout",
// "stderr", then the files the run wrote into `dir`.
void ExpectReferenceOutputs(const SamenessCase& c, const RunOutputs& r, const TempDir& dir) {
  const std::map<std::string, std::vector<std::string>> expected = Expected();
  ASSERT_TRUE(expected.count(c.name))
      << "no digests recorded for " << c.name << "; run tools/record-sameness.sh";

  std::map<std::string, std::string> got = {{"exit", std::to_string(r.exitCode)},
                                            {"stdout", Described(r.out)},
                                            {"stderr", Described(r.err)}};
  for (const std::string& entry : dir.Entries()) {
    if (std::filesystem::is_regular_file(dir / entry)) {
      got[entry] = Described(testing_support::ReadFileText(dir / entry));
    }
  }
  std::map<std::string, std::string> want;
  for (const std::string& line : expected.at(c.name)) {
    const size_t space = line.find(' ');
    want[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  // Past a few, the rest of a run that went astray says nothing new.
  int wrong = 0;
  const auto report = [&](const std::string& what) {
    if (++wrong <= 5) ADD_FAILURE() << c.name << ": " << what;
  };
  for (const auto& [output, value] : want) {
    const auto found = got.find(output);
    if (found == got.end()) {
      report("the run wrote no " + output);
    } else if (found->second != value) {
      report(output + " is " + found->second + ", not " + value);
    }
  }
  for (const auto& [output, value] : got) {
    if (!want.count(output)) report("the run also wrote " + output);
  }
  EXPECT_EQ(wrong, 0) << c.name << ": outputs that differ from the reference build's";
  // The trace is the first thing to compare by eye when the digests differ.
  if (::testing::Test::HasFailure()) {
    const std::vector<std::string> lines = testing_support::Lines(r.out);
    ADD_FAILURE() << c.name << ": " << lines.size()
                  << " trace lines, the last: " << (lines.empty() ? "(none)" : lines.back())
                  << "; standard error: " << r.err;
  }
}

class Sameness : public ::testing::TestWithParam<SamenessCase> {};

TEST_P(Sameness, EveryOutputHasTheDigestOfTheReferenceBuild) {
  const SamenessCase& c = GetParam();
  const TempDir dir;
  std::vector<std::string> argv = {VIEWER_EXECUTABLE};
  const std::vector<std::string> args = ViewerArguments(c);
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult r = testing_support::RunProcess(argv, dir.Path());

  std::string command;
  for (const std::string& word : testing_support::ProgramCommand(VIEWER_EXECUTABLE, args)) {
    command += " " + word;
  }
  SCOPED_TRACE("the run:" + command);
  ExpectReferenceOutputs(c, {r.exitCode, r.out, r.err}, dir);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Sameness, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SamenessCase>& info) {
                           std::string name;
                           for (const char ch : info.param.name) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// The same runs in every combination of the fill's and the stages' forms that runs here,
// each exact form held to the reference digests itself. In this process, where the forms
// can be named (no option of the program's names them); the run is the command line's.
std::string StreamText(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
  return text;
}

RunOutputs RunInForms(const SamenessCase& c, const display::Forms& forms, const TempDir& dir) {
  platform::HeadlessOptions options;
  std::string error;
  EXPECT_TRUE(platform::ParseKeyScript(
      testing_support::ReadFileText(testing_support::DataPath("sameness/" + c.name + ".keys")),
      options.keys, error))
      << error;
  options.passes = std::stoll(c.passes);
  options.trace = true;
  options.forms = forms;
  for (const std::string& output : c.outputs) {
    if (output == "gif") options.gifPath = dir / "run.gif";
    if (output == "frames") options.framesDir = dir / "frames";
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file for the streams";
    return {};
  }
  RunOutputs r;
  r.exitCode = platform::RunHeadless(options, viewer::BuiltInModel(), out, err);
  r.out = StreamText(out);
  r.err = StreamText(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The combinations a case runs in. The forms start-up picks are the program's own runs
// above. With the exact stages and the fast fill every case runs (some 1.6 times the fast
// forms' time); the exact fill costs about twice the fast one, and four times under the
// sanitizers, so its combinations run the two shorter scripts, which between them show
// frames and an animation, bursts of keys, abandoned drawings and the break; the long
// scripts add passes of the same turning, which the fast fill's combination covers.
std::vector<std::tuple<SamenessCase, display::Forms>> CasesInForms() {
  std::vector<std::tuple<SamenessCase, display::Forms>> runs;
  for (const display::Forms& forms : testing_support::FormCombinations()) {
    if (forms == display::BestForms()) continue;
    for (const SamenessCase& c : Cases()) {
      const bool shortScript = c.name == "stops-and-bursts" || c.name == "zigzag-break";
      if (forms.fill == display::Form::kExact && !shortScript) continue;
      runs.emplace_back(c, forms);
    }
  }
  return runs;
}

class SamenessInForms : public ::testing::TestWithParam<std::tuple<SamenessCase, display::Forms>> {
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SamenessInForms);

TEST_P(SamenessInForms, EveryOutputHasTheDigestOfTheReferenceBuild) {
  const auto& [c, forms] = GetParam();
  const TempDir dir;
  ExpectReferenceOutputs(c, RunInForms(c, forms, dir), dir);
}

INSTANTIATE_TEST_SUITE_P(Scripts, SamenessInForms, ::testing::ValuesIn(CasesInForms()),
                         [](const auto& info) {
                           std::string name;
                           for (const char ch : std::get<0>(info.param).name) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name + "_" + testing_support::FormsName(std::get<1>(info.param));
                         });

// The shorter scripts the exact fill's combinations run are cases of the corpus.
TEST(SamenessData, TheScriptsOfEveryCombinationAreCases) {
  std::map<std::string, bool> named;
  for (const SamenessCase& c : Cases()) named[c.name] = true;
  EXPECT_TRUE(named.count("stops-and-bursts"));
  EXPECT_TRUE(named.count("zigzag-break"));
}

TEST(SamenessData, EveryRecordedCaseIsRunAndEveryCaseHasAKeyScript) {
  const std::map<std::string, std::vector<std::string>> expected = Expected();
  std::map<std::string, bool> run;
  for (const SamenessCase& c : Cases()) {
    run[c.name] = true;
    EXPECT_TRUE(
        std::filesystem::is_regular_file(testing_support::DataPath("sameness/" + c.name + ".keys")))
        << c.name;
    EXPECT_FALSE(c.outputs.empty()) << c.name;
  }
  EXPECT_GE(run.size(), 4u);
  for (const auto& [name, lines] : expected) {
    EXPECT_TRUE(run.count(name)) << name << " is recorded but not in cases.txt";
    // The exit code, both streams and at least one image file.
    EXPECT_GE(lines.size(), 4u) << name;
  }
}

}  // namespace
