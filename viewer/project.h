// Perspective projection of the visible faces and their submission to the fill.
#pragma once

#include "display/display.h"
#include "viewer/state.h"

namespace viewer {

inline constexpr float EyeDistance = 100.0f;
inline constexpr float FocalLength = 277.0f;
inline constexpr int ScreenCentreX = 160;
inline constexpr int ScreenCentreY = 100;

// The screen point of a working position: column round(x p) + 160, row round(y p) + 100,
// with p = 277 / (100 - z) rounded to single.
display::ScreenPoint ProjectPoint(const Vec3& v);

// The fill's corner tables of one face, as DrawVisibleFaces hands them over: rows 1 to 3 the
// corners' screen points and their VertexNormals as 6-byte reals, row 4 repeating row 1.
// Reads Vertices and VertexNormals. False, with the tables left as they were, when the near
// guard keeps the face from the screen (a corner at or behind the eye, or too far out).
bool PrepareFaceCorners(const ViewerState& state, const Face& face,
                        display::CornerPointTable& points, display::CornerNormalTable& normals);

// Reads DrawFaces[1..VisibleCount], Vertices, VertexNormals and LightLength; writes PolyPoints
// and PolyNormals for each face the near guard lets through, and the fill draws it.
void DrawVisibleFaces(ViewerState& state, display::DisplayState& display);

}  // namespace viewer
