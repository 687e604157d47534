// --fit: a model from any other tool placed as the built-in model is placed.
#pragma once

#include "viewer/model.h"

namespace viewer {

// The model moved and scaled so that, after the start-up scaling, its bounding box is centred
// on the eye's axis and its largest extent is the built-in model's. For each axis a, with the
// box's least and greatest coordinates lo[a] and hi[a] (singles, compared exactly), every
// step an IEEE double operation rounded once, in this order:
//   centre[a] = (double(lo[a]) + double(hi[a])) * 0.5
//   extent[a] = double(hi[a]) - double(lo[a])
//   extent    = the greatest of extent[x], extent[y], extent[z]
//   scale     = builtInExtent / extent      (builtInExtent: the same extent of the built-in)
//   stored[a] = float((double(v[a]) - centre[a]) * scale + offset[a])
// with offset (100, 0, 0), the point the start-up scaling takes to the origin; the last step
// rounds to the nearest single. No library function takes part, so every platform computes
// the same singles. False (the model untouched) for a model whose vertices all coincide.
bool FitModel(Model& model);

}  // namespace viewer
