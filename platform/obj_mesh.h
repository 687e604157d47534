// The model as a Wavefront OBJ file: the export of the model in use, and the reader of a
// model of one's own.
#pragma once

#include <string>
#include <string_view>

#include "viewer/model.h"

namespace platform {

// The model as OBJ text: "v x y z" for each vertex in use, each coordinate the shortest
// decimal that reads back to the same single, then "f a b c" for each face in use, 1-based,
// in corner order. Read back by LoadObjModel it gives the same model, bit for bit.
std::string ObjText(const viewer::Model& model);

// Writes ObjText(model) to `path`; the file appears whole. On failure sets `error` to one
// line and leaves no file behind.
bool WriteObjModel(const std::string& path, const viewer::Model& model, std::string& error);

// Reads an OBJ polygon mesh into `model` (replacing all of it):
//  - "v x y z": a vertex, each coordinate read as the nearest single (a fourth number, the
//    weight, and three more, a colour, are passed over);
//  - "f c1 c2 c3 ...": a polygon of three or more corners, made into the triangles
//    (c1, c2, c3), (c1, c3, c4), ..., in its written order. A corner is v, v/vt, v//vn or
//    v/vt/vn; v counts from 1, or back from the last vertex read when negative (-1 is it);
//  - vt, vn, vp, l, o, g, s, usemtl, mtllib, blank lines and "#" comments are passed over.
// Lines may end in CRLF, and the text may begin with a UTF-8 byte order mark. On anything
// else, on a mesh larger than the program's tables (MaxModelVertices, MaxModelFaces), on a
// corner naming no vertex, and on a file without faces, returns false and sets `error` to
// one line "FILE:LINE: what is wrong" (or "cannot read FILE: why").
bool LoadObjModel(const std::string& path, viewer::Model& model, std::string& error);

// The same reader on text already in memory; `name` stands for the file in the messages.
bool ParseObjModel(std::string_view text, const std::string& name, viewer::Model& model,
                   std::string& error);

// The model a run shows: the built-in one for an empty `path`, else the file's; fitted
// (viewer::FitModel) when `fit` is set. On failure sets `error` to one line.
bool ModelForRun(const std::string& path, bool fit, viewer::Model& model, std::string& error);

}  // namespace platform
