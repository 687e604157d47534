// The model as a Wavefront OBJ file: the built-in model's export, and a reader for meshes
// kept in that form (the test fixtures).
#pragma once

#include <string>

#include "viewer/model.h"

namespace platform {

// The model as OBJ text: "v x y z" for each vertex in use, each coordinate the shortest
// decimal that reads back to the same single, then "f a b c" for each face in use, 1-based,
// in corner order.
std::string ObjText(const viewer::Model& model);

// Writes ObjText(model) to `path`; the file appears whole. On failure sets `error` to one
// line and leaves no file behind.
bool WriteObjModel(const std::string& path, const viewer::Model& model, std::string& error);

// Reads an OBJ mesh of triangles into `model` (replacing all of it): "v x y z" lines (each
// coordinate read as the nearest single), "f a b c" lines with 1-based vertex numbers (a
// corner may carry "/texture/normal" numbers, which are ignored), blank lines and
// "#" comments. Grouping and material statements are ignored. On anything else, on a mesh
// larger than the model's tables, or on a face that names a missing vertex, returns false and
// sets `error` to one line naming the file and line.
bool LoadObjModel(const std::string& path, viewer::Model& model, std::string& error);

}  // namespace platform
