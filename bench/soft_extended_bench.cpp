// Time of one operation of the software extended type, on normal operands (the common case:
// the plain fill's), over a table of random operand pairs long enough that no branch
// predictor learns it (signs, order and alignment of the operands as they come); the x87's
// own, where long double is its format, for comparison. The figure is "ns/op", the
// operations being independent of one another except in AddChain.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "numbers/soft_extended.h"

namespace {

using numbers::SoftExtended;

constexpr int kPairs = 16384;

struct Operands {
  std::vector<SoftExtended> a, b;
  Operands() {
    std::mt19937_64 random(42);
    for (int i = 0; i < kPairs; ++i) {
      // Magnitudes from 2^-20 to 2^20, either sign: no overflow, no denormal, a mix of
      // alignments for the sums.
      const auto value = [&] {
        const uint16_t sign = (random() & 1) != 0 ? 0x8000 : 0;
        const uint16_t e = static_cast<uint16_t>(16383 - 20 + static_cast<int>(random() % 41));
        return SoftExtended::FromBits(sign | e, random() | (uint64_t{1} << 63));
      };
      a.push_back(value());
      b.push_back(value());
    }
  }
};

const Operands& Table() {
  static const Operands table;
  return table;
}

template <typename F>
void Run(benchmark::State& state, F op) {
  const Operands& t = Table();
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) benchmark::DoNotOptimize(op(t.a[i], t.b[i]));
  }
  state.counters["ns/op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

SoftExtended Abs(SoftExtended v) {
  return SoftExtended::FromBits(v.SignExponent() & 0x7fff, v.Significand());
}

void BM_Add(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended b) { return a + b; });
}
void BM_Subtract(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended b) { return a - b; });
}
void BM_Multiply(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended b) { return a * b; });
}
void BM_Divide(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended b) { return a / b; });
}
void BM_Sqrt(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended) { return Sqrt(Abs(a)); });
}
void BM_Less(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended b) { return a < b; });
}
void BM_ToSingle(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended) { return a.ToSingle(); });
}
void BM_RoundToInt32(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended) { return a.RoundToInt32(); });
}
void BM_FromSingle(benchmark::State& s) {
  Run(s, [](SoftExtended a, SoftExtended) {
    return SoftExtended::FromSingle(static_cast<float>(a.Significand() >> 40));
  });
}
// A dependent chain: each sum waits for the one before, as in an evaluated expression.
void BM_AddChain(benchmark::State& state) {
  const Operands& t = Table();
  for (auto _ : state) {
    SoftExtended sum = t.a[0];
    for (int i = 0; i < kPairs; ++i) sum = sum * t.b[0] + t.a[i];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns/op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPairs * 2,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Add);
BENCHMARK(BM_Subtract);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Divide);
BENCHMARK(BM_Sqrt);
BENCHMARK(BM_Less);
BENCHMARK(BM_ToSingle);
BENCHMARK(BM_RoundToInt32);
BENCHMARK(BM_FromSingle);
BENCHMARK(BM_AddChain);

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
long double Hardware(SoftExtended v) {
  long double x = 0.0L;
  const uint64_t m = v.Significand();
  const uint16_t se = v.SignExponent();
  std::memcpy(&x, &m, sizeof m);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &se, sizeof se);
  return x;
}

template <typename F>
void RunHardware(benchmark::State& state, F op) {
  const Operands& t = Table();
  std::vector<long double> a, b;
  for (int i = 0; i < kPairs; ++i) {
    a.push_back(Hardware(t.a[i]));
    b.push_back(Hardware(t.b[i]));
  }
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) benchmark::DoNotOptimize(op(a[i], b[i]));
  }
  state.counters["ns/op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_X87Add(benchmark::State& s) {
  RunHardware(s, [](long double a, long double b) { return a + b; });
}
void BM_X87Multiply(benchmark::State& s) {
  RunHardware(s, [](long double a, long double b) { return a * b; });
}
void BM_X87Divide(benchmark::State& s) {
  RunHardware(s, [](long double a, long double b) { return a / b; });
}
void BM_X87Sqrt(benchmark::State& s) {
  RunHardware(s, [](long double a, long double) { return __builtin_sqrtl(__builtin_fabsl(a)); });
}
BENCHMARK(BM_X87Add);
BENCHMARK(BM_X87Multiply);
BENCHMARK(BM_X87Divide);
BENCHMARK(BM_X87Sqrt);
#endif

}  // namespace

BENCHMARK_MAIN();
