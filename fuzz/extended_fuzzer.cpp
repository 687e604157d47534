// SoftExtended against the coprocessor, on operands the fuzzer picks: every operation and
// every store, on every pair of operands in the input, must give the same bits and raise the
// same faults (invalid, division by zero, overflow) as the x87 instruction. The first
// difference is printed and ends the run.
//
// Input: records of 21 bytes, taken as zeros past the end (an input shorter than a record
// still makes one):
//   byte 0        how b is formed: bit 0 set, b's exponent is a's plus the signed byte 11
//                 (so that sums align and cancel); bit 1 set, b's significand is a's with
//                 the low 32 bits of the one given (near-equal operands)
//   bytes 1-10    a: significand (8 bytes, little-endian), then sign and exponent (2 bytes)
//   bytes 11-20   b, the same way
// An operand's integer bit is set or cleared to match its exponent: the type supports only
// canonical operands. The first 4 and 8 bytes of each record are also loaded as a single, a
// double and a 32-bit integer.
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "numbers/fault.h"
#include "numbers/soft_extended.h"
#include "tests/x87_hardware.h"

#if !X87_HARDWARE
#error \
    "the extended fuzzer holds SoftExtended against the x87: build it where long double is its format"
#endif

namespace {

using numbers::SoftExtended;

constexpr size_t kRecord = 21;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

struct Outcome {
  uint16_t hi = 0;
  uint64_t lo = 0;
  unsigned faults = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome Of(SoftExtended v) {
  return Outcome{v.SignExponent(), v.Significand(), 0};
}

uint64_t Little(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

SoftExtended Canonical(uint16_t se, uint64_t m) {
  const bool zeroExponent = (se & 0x7fff) == 0;
  return SoftExtended::FromBits(se, zeroExponent ? m & ~kIntegerBit : m | kIntegerBit);
}

[[noreturn]] void Differ(const char* what, SoftExtended a, SoftExtended b, const Outcome& soft,
                         const Outcome& hardware) {
  std::fprintf(stderr,
               "%s with a = %04x:%016" PRIx64 ", b = %04x:%016" PRIx64
               ": SoftExtended %04x:%016" PRIx64 " faults %u, the x87 %04x:%016" PRIx64
               " faults %u\n",
               what, a.SignExponent(), a.Significand(), b.SignExponent(), b.Significand(), soft.hi,
               soft.lo, soft.faults, hardware.hi, hardware.lo, hardware.faults);
  std::abort();
}

// Runs `soft` and `hardware`, each with clean fault flags, and compares.
template <typename Soft, typename Hardware>
void Check(const char* what, SoftExtended a, SoftExtended b, Soft soft, Hardware hardware) {
  numbers::ClearFaults();  // also the hardware's flags, where the build uses them
  Outcome s = soft();
  s.faults = numbers::RaisedFaults();
  x87::ClearFlags();
  Outcome h = hardware();
  h.faults = x87::Flags();
  if (!(s == h)) Differ(what, a, b, s, h);
}

void CheckPair(SoftExtended a, SoftExtended b) {
  const long double x = x87::FromSoft(a), y = x87::FromSoft(b);
  using x87::ToSoft;
  Check(
      "a + b", a, b, [&] { return Of(a + b); }, [&] { return Of(ToSoft(x87::Add(x, y))); });
  Check(
      "a - b", a, b, [&] { return Of(a - b); }, [&] { return Of(ToSoft(x87::Subtract(x, y))); });
  Check(
      "a * b", a, b, [&] { return Of(a * b); }, [&] { return Of(ToSoft(x87::Multiply(x, y))); });
  Check(
      "a / b", a, b, [&] { return Of(a / b); }, [&] { return Of(ToSoft(x87::Divide(x, y))); });
  Check(
      "b / a", a, b, [&] { return Of(b / a); }, [&] { return Of(ToSoft(x87::Divide(y, x))); });
  Check(
      "a == b", a, b,
      [&] {
        return Outcome{0, a == b, 0};
      },
      [&] {
        return Outcome{0, x87::Compare(x, y).equal, 0};
      });
  Check(
      "a < b", a, b,
      [&] {
        return Outcome{0, a < b, 0};
      },
      [&] {
        return Outcome{0, x87::Compare(x, y).less, 0};
      });
  Check(
      "a <= b", a, b,
      [&] {
        return Outcome{0, a <= b, 0};
      },
      [&] {
        const x87::Order o = x87::Compare(x, y);
        return Outcome{0, o.less || o.equal, 0};
      });
  Check(
      "a > b", a, b,
      [&] {
        return Outcome{0, a > b, 0};
      },
      [&] {
        return Outcome{0, x87::Compare(y, x).less, 0};
      });
  Check(
      "a >= b", a, b,
      [&] {
        return Outcome{0, a >= b, 0};
      },
      [&] {
        const x87::Order o = x87::Compare(y, x);
        return Outcome{0, o.less || o.equal, 0};
      });
  for (const SoftExtended v : {a, b}) {
    const long double z = x87::FromSoft(v);
    Check(
        "Sqrt", v, v, [&] { return Of(Sqrt(v)); }, [&] { return Of(ToSoft(x87::Sqrt(z))); });
    Check(
        "ToSingle", v, v,
        [&] {
          return Outcome{0, std::bit_cast<uint32_t>(v.ToSingle()), 0};
        },
        [&] {
          return Outcome{0, std::bit_cast<uint32_t>(x87::StoreSingle(z)), 0};
        });
    Check(
        "ToDouble", v, v,
        [&] {
          return Outcome{0, std::bit_cast<uint64_t>(v.ToDouble()), 0};
        },
        [&] {
          return Outcome{0, std::bit_cast<uint64_t>(x87::StoreDouble(z)), 0};
        });
    Check(
        "RoundToInt32", v, v,
        [&] {
          return Outcome{0, static_cast<uint32_t>(v.RoundToInt32()), 0};
        },
        [&] {
          return Outcome{0, static_cast<uint32_t>(x87::StoreRounded(z)), 0};
        });
    Check(
        "TruncToInt32", v, v,
        [&] {
          return Outcome{0, static_cast<uint32_t>(v.TruncToInt32()), 0};
        },
        [&] {
          return Outcome{0, static_cast<uint32_t>(x87::StoreTruncated(z)), 0};
        });
  }
}

void CheckWidenings(const uint8_t* p) {
  const float f = std::bit_cast<float>(static_cast<uint32_t>(Little(p, 4)));
  const double d = std::bit_cast<double>(Little(p, 8));
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(Little(p, 4)));
  const SoftExtended as = SoftExtended::FromBits(0, Little(p, 8));
  using x87::ToSoft;
  Check(
      "FromSingle", as, as, [&] { return Of(SoftExtended::FromSingle(f)); },
      [&] { return Of(ToSoft(x87::LoadSingle(f))); });
  Check(
      "FromDouble", as, as, [&] { return Of(SoftExtended::FromDouble(d)); },
      [&] { return Of(ToSoft(x87::LoadDouble(d))); });
  Check(
      "FromInt32", as, as, [&] { return Of(SoftExtended::FromInt32(n)); },
      [&] { return Of(ToSoft(x87::LoadInt32(n))); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  do {
    uint8_t record[kRecord] = {};
    std::memcpy(record, data + at, size - at < kRecord ? size - at : kRecord);
    const uint8_t how = record[0];
    const SoftExtended a =
        Canonical(static_cast<uint16_t>(Little(record + 9, 2)), Little(record + 1, 8));
    uint16_t bse = static_cast<uint16_t>(Little(record + 19, 2));
    uint64_t bm = Little(record + 11, 8);
    if ((how & 1) != 0) {
      const int e = (a.SignExponent() & 0x7fff) + static_cast<int8_t>(record[11]);
      const int clamped = e < 0 ? 0 : e > 0x7fff ? 0x7fff : e;
      bse = static_cast<uint16_t>((bse & 0x8000) | clamped);
    }
    if ((how & 2) != 0) bm = (a.Significand() & ~uint64_t{0xffffffff}) | (bm & 0xffffffff);
    const SoftExtended b = Canonical(bse, bm);
    CheckPair(a, b);
    CheckWidenings(record + 1);
    at += kRecord;
  } while (at < size);
  return 0;
}
