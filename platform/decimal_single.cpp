#include "platform/decimal_single.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

// Enough significant digits to tell any decimal from every midpoint of two singles (a
// midpoint has at most 112); the digits after them only tell whether anything follows.
constexpr int kKeptDigits = 130;

// An unsigned integer of any size, 32 bits a limb, lowest first.
struct Big {
  std::vector<uint32_t> limbs;

  void MultiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs) {
      const uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
  }
  void ShiftLeft(int bits) {
    const auto whole = static_cast<size_t>(bits / 32);
    const int part = bits % 32;
    if (part != 0) {
      uint32_t carry = 0;
      for (uint32_t& limb : limbs) {
        const uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs.push_back(carry);
    }
    limbs.insert(limbs.begin(), whole, 0u);
  }
  void Trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  int BitLength() const {
    return limbs.empty() ? 0
                         : static_cast<int>(32 * (limbs.size() - 1)) + std::bit_width(limbs.back());
  }
  bool Bit(int i) const {
    const auto limb = static_cast<size_t>(i / 32);
    return limb < limbs.size() && ((limbs[limb] >> (i % 32)) & 1u) != 0;
  }
  // -1, 0 or 1 as *this is below, equal to or above `other`, both trimmed.
  int Compare(const Big& other) const {
    if (limbs.size() != other.limbs.size()) return limbs.size() < other.limbs.size() ? -1 : 1;
    for (size_t i = limbs.size(); i-- > 0;) {
      if (limbs[i] != other.limbs[i]) return limbs[i] < other.limbs[i] ? -1 : 1;
    }
    return 0;
  }
  void Subtract(const Big& other) {  // other <= *this
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs.size(); ++i) {
      int64_t difference = int64_t{limbs[i]} - borrow;
      if (i < other.limbs.size()) difference -= other.limbs[i];
      borrow = difference < 0 ? 1 : 0;
      limbs[i] = static_cast<uint32_t>(difference + (borrow << 32));
    }
    Trim();
  }
};

Big PowerOfTen(int exponent) {
  Big power{{1}};
  for (int i = 0; i < exponent; ++i) power.MultiplyAdd(10, 0);
  return power;
}

// The single of q x 2^scale, q > 0 of at most 64 bits, plus something below 2^scale if
// `sticky`: rounded to nearest, ties to even. False for an overflow.
bool RoundToSingle(uint64_t q, int scale, bool sticky, uint32_t& bits) {
  const int length = std::bit_width(q);
  const int top = length - 1 + scale;  // the exponent of q's leading bit
  if (top > 127) return false;
  // The bits a single keeps of it: 24 in the normal range, fewer below it.
  const int kept = top >= -126 ? 24 : top + 150;
  const int drop = length - kept;
  uint64_t m = 0;
  if (drop <= 0) {
    m = q << -drop;
  } else if (drop <= 64) {
    m = drop == 64 ? 0 : q >> drop;
    const uint64_t rest = drop == 64 ? q : q & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (sticky || (m & 1) != 0))) ++m;
  }
  // Normal: the exponent field counts from the leading bit, which a carry moves up by one;
  // below the normal range the field is m itself, and a carry to 2^23 is the smallest normal.
  const uint64_t field = top >= -126 ? (uint64_t(top + 126) << 23) + m : m;
  if (field >= 0x7f800000u) return false;
  bits = static_cast<uint32_t>(field);
  return true;
}

}  // namespace

bool ParseDecimalSingle(std::string_view text, float& value) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // The significant digits, without leading zeros, and the decimal exponent of the last.
  std::string digits;
  int exponent = 0;
  bool anyDigit = false, beyond = false;
  const auto digit = [&](char c, bool fraction) {
    anyDigit = true;
    if (digits.empty() && c == '0') {
      if (fraction) --exponent;
      return;
    }
    if (static_cast<int>(digits.size()) < kKeptDigits) {
      digits += c;
      if (fraction) --exponent;
    } else {
      beyond |= c != '0';
      if (!fraction) ++exponent;
    }
  };
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') digit(text[at++], false);
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') digit(text[at++], true);
  }
  if (!anyDigit) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negativeExponent = text[at++] == '-';
    }
    if (at == text.size()) return false;
    int written = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      written = std::min(written * 10 + (text[at] - '0'), 1000000);
    }
    exponent += negativeExponent ? -written : written;
  }
  if (at != text.size()) return false;
  uint32_t bits = 0;
  const int magnitude = exponent + static_cast<int>(digits.size()) - 1;  // of the first digit
  if (digits.empty() || magnitude < -47) {
    bits = 0;  // zero, or below half the smallest subnormal (2^-150 > 7e-46)
  } else if (magnitude > 39) {
    return false;
  } else {
    Big number;
    for (const char c : digits) number.MultiplyAdd(10, static_cast<uint32_t>(c - '0'));
    if (beyond) {  // a digit after the kept ones: one more, nonzero, stands for all of them
      number.MultiplyAdd(10, 1);
      --exponent;
    }
    uint64_t q = 0;
    int scale = 0;
    bool sticky = false;
    if (exponent >= 0) {
      const Big power = PowerOfTen(exponent);
      Big product{{0}};
      // number x 10^exponent, by the schoolbook product of the two.
      product.limbs.assign(number.limbs.size() + power.limbs.size() + 1, 0);
      for (size_t i = 0; i < number.limbs.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < power.limbs.size(); ++j) {
          const uint64_t t =
              uint64_t{number.limbs[i]} * power.limbs[j] + product.limbs[i + j] + carry;
          product.limbs[i + j] = static_cast<uint32_t>(t);
          carry = t >> 32;
        }
        product.limbs[i + power.limbs.size()] += static_cast<uint32_t>(carry);
      }
      product.Trim();
      const int length = product.BitLength();
      scale = std::max(0, length - 64);
      for (int i = length - 1; i >= scale; --i) q = (q << 1) | (product.Bit(i) ? 1u : 0u);
      for (int i = 0; i < scale && !sticky; ++i) sticky = product.Bit(i);
    } else {
      // number / 10^-exponent: a quotient of 64 bits by shifting and subtracting, the
      // remainder telling whether anything is left below it.
      Big divisor = PowerOfTen(-exponent);
      // The quotient of the shifted numbers lies in (2^62, 2^64).
      const int shift = 63 - (number.BitLength() - divisor.BitLength());
      if (shift > 0) number.ShiftLeft(shift);
      if (shift < 0) divisor.ShiftLeft(-shift);
      scale = -shift;
      for (int i = 0; i < 64; ++i) {
        Big step = divisor;
        step.ShiftLeft(63 - i);
        if (number.Compare(step) >= 0) {
          number.Subtract(step);
          q |= uint64_t{1} << (63 - i);
        }
      }
      sticky = !number.limbs.empty();
    }
    if (!RoundToSingle(q, scale, sticky, bits)) return false;
  }
  value = std::bit_cast<float>(bits | (negative ? 0x80000000u : 0u));
  return true;
}

}  // namespace platform
