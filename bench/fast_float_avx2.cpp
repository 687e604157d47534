// The fast float pass eight pixels at a time, built for AVX2 (run only where the processor
// has it).
#include <immintrin.h>

#define FAST_FLOAT_NAMESPACE eight
#define FAST_FLOAT_LANES 8
#include "fast_float_body.h"

namespace bench {
void FastFloatPassEight(FastFloatTables& t, uint8_t* frame) {
  eight::Pass(t, frame);
}
}  // namespace bench
