// The coordinates' decimal reader against the standard library's correctly rounded one, on
// the shortest forms of singles, on their midpoints written out in full, on long and odd
// spellings, and on what it must refuse.
#include "platform/decimal_single.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// The single std::from_chars reads (correctly rounded by the standard's rule), or false
// where it reads no finite single.
bool Reference(const std::string& text, float& value) {
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  const auto result = std::from_chars(begin, text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         std::isfinite(value);
}

void ExpectAsTheReference(const std::string& text) {
  float want = 0.0f, got = 0.0f;
  ASSERT_TRUE(Reference(text, want)) << text;
  ASSERT_TRUE(platform::ParseDecimalSingle(text, got)) << text;
  ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << text;
}

// The exact decimal value of a double, every digit of it.
std::string Exact(double value) {
  char text[1100];
  std::snprintf(text, sizeof text, "%.1074e", value);
  return text;
}

TEST(DecimalSingle, ReadsAsTheStandardLibraryOnRandomSinglesAndTheirMidpoints) {
  std::mt19937 random(21);
  for (int i = 0; i < 5000; ++i) {
    const auto bits = static_cast<uint32_t>(random()) & 0x7fffffffu;
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) continue;
    char text[64];
    const auto shortest = std::to_chars(text, text + sizeof text, f);
    ExpectAsTheReference(std::string(text, shortest.ptr));
    std::snprintf(text, sizeof text, "%.*g", static_cast<int>(1 + random() % 12), double{f});
    ExpectAsTheReference(text);
    // The midpoint to the next single up, exactly (a tie, to even), and a hair either side.
    const float next = std::nextafter(f, INFINITY);
    if (!std::isfinite(next)) continue;
    const double mid = (double{f} + double{next}) / 2;
    ExpectAsTheReference(Exact(mid));
    ExpectAsTheReference(Exact(std::nextafter(mid, 0.0)));
    ExpectAsTheReference(Exact(std::nextafter(mid, INFINITY)));
  }
}

TEST(DecimalSingle, ReadsEverySpelling) {
  const char* cases[] = {
      "0",
      "-0",
      "+0",
      "0.0",
      "00012.50",
      ".5",
      "5.",
      "-.25e1",
      "1e0",
      "1E+2",
      "1e-2",
      "+1.5",
      "3.4028235e38",
      "3.40282356e38",
      "1.17549435e-38",
      "1.4e-45",
      "7.1e-46",
      "1e-45",
      "0.000000000000000000000000000000000000000000001401298464324817070923729583289916131280",
      "16777217",
      "16777216.000000000000000000000000000000000000000000000000000000000000001",
      "123456789012345678901234567890",
      "0.1",
      "0.2",
      "0.3",
      "89.20434",
      "-67.26749",
      // More digits than the reader keeps, with the deciding digit far out.
      "1.00000005960464477539062500000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000000000000000000001",
      "1.00000005960464477539062500000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000",
  };
  for (const char* text : cases) ExpectAsTheReference(text);
  float value = 1.0f;
  ASSERT_TRUE(platform::ParseDecimalSingle("1e-60", value));  // below the subnormals: zero
  EXPECT_EQ(std::bit_cast<uint32_t>(value), 0u);
  ASSERT_TRUE(platform::ParseDecimalSingle("-7e-46", value));  // below half the least: -0
  EXPECT_EQ(std::bit_cast<uint32_t>(value), 0x80000000u);
  ASSERT_TRUE(platform::ParseDecimalSingle("0e999999999", value));
  EXPECT_EQ(value, 0.0f);
}

TEST(DecimalSingle, RefusesWhatIsNoNumberAndWhatNoSingleHolds) {
  for (const char* text :
       {"",      "+",           "-",  ".",  "e5",   "1e",  "1e+", "1.2.3", "1x",
        "x1",    "--1",         "1 ", " 1", "0x10", "inf", "nan", "1e39",  "3.4028236e38",
        "-1e40", "1e999999999", "1,5"}) {
    float value = 42.0f;
    EXPECT_FALSE(platform::ParseDecimalSingle(text, value)) << text;
    EXPECT_EQ(value, 42.0f) << text;
  }
}

}  // namespace
