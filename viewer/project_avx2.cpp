// The projection four vertices at a time, built for AVX2 (and only where the compiler can
// build a file for it apart from the rest), run only where the fill's Form::kAvx2 runs. The
// code is project_four.h's, operation for operation: the same IEEE operations on the same
// values in AVX2's encoding of them (three operands, constants read from memory), so the
// same results and faults (docs/stage-bounds.md, section 4.4). No multiply is fused with an
// add: the file is built without FMA and without contraction. Nothing here is inline code
// of another file kept out of line (project_four.h says why).
#include "viewer/project_four.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace viewer::four {

int ProjectFoursAvx2(const Rows& rows, uint16_t* listed, int count) {
  return ProjectFours(rows, listed, count);
}

}  // namespace viewer::four
