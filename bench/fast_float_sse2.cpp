// The fast float pass four pixels at a time, with SSE2 (SIMDe's forms off x86-64).
#include "display/simd.h"

#define FAST_FLOAT_NAMESPACE four
#define FAST_FLOAT_LANES 4
#include "fast_float_body.h"

namespace bench {
void FastFloatPassFour(FastFloatTables& t, uint8_t* frame) {
  four::Pass(t, frame);
}
}  // namespace bench
