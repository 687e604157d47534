// Models of our own making, read as OBJ text, run through turning sessions in the exact
// stages with the plain fill and in the fast forms: every frame and every pass's report the
// same, byte for byte. The fast forms' ranges were argued for the built-in model; these
// models go beyond it (more faces and vertices than its tables, quads, a boundary, vertices
// with many faces, coordinates outside the ranges), where a fast form must give the exact
// form's bytes or hand the pass to it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "display/fill.h"
#include "display/forms.h"
#include "machine/machine.h"
#include "platform/headless_machine.h"
#include "platform/obj_mesh.h"
#include "test_support.h"
#include "viewer/fit.h"
#include "viewer/program.h"

namespace {

using testing_support::ScriptRun;

// Coordinates written with nine significant digits, as another tool would write them; the
// reader rounds each to its single.
std::string V(double x, double y, double z) {
  char line[96];
  std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", x, y, z);
  return line;
}

constexpr double kPi = 3.14159265358979323846;

// A torus about the y axis, its quads written as polygons (so read as two-triangle fans),
// centred where the start-up scaling takes the origin. Closed; every vertex has six faces.
std::string Torus(int around, int tube, double big, double small) {
  std::string text = "# a torus\no torus\n";
  for (int i = 0; i < around; ++i) {
    const double u = 2 * kPi * i / around;
    for (int j = 0; j < tube; ++j) {
      const double w = 2 * kPi * j / tube;
      const double r = big + small * std::cos(w);
      text += V(100 + r * std::cos(u), small * std::sin(w), r * std::sin(u));
    }
  }
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      const auto at = [&](int a, int b) { return 1 + (a % around) * tube + (b % tube); };
      text += "f " + std::to_string(at(i, j)) + " " + std::to_string(at(i, j + 1)) + " " +
              std::to_string(at(i + 1, j + 1)) + " " + std::to_string(at(i + 1, j)) + "\n";
    }
  }
  return text;
}

// A cube of n x n quads a side, corners written v//vn with relative numbers, CRLF lines.
std::string QuadCube(int n, double half) {
  std::string text = "vn 0 0 1\r\n";
  const auto side = [&](auto point) {
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; j <= n; ++j) {
        const auto p = point(-half + 2 * half * i / n, -half + 2 * half * j / n);
        std::string line = V(100 + p[0], p[1], p[2]);
        line.insert(line.size() - 1, "\r");
        text += line;
      }
    }
    // The side's own (n + 1)^2 vertices, counted back from the last one read.
    const int count = (n + 1) * (n + 1);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const auto back = [&](int a, int b) { return std::to_string(a * (n + 1) + b - count); };
        text += "f " + back(i, j) + "//1 " + back(i + 1, j) + "//1 " + back(i + 1, j + 1) + "//1 " +
                back(i, j + 1) + "//1\r\n";
      }
    }
  };
  using P = std::vector<double>;
  side([&](double a, double b) { return P{a, b, half}; });
  side([&](double a, double b) { return P{b, a, -half}; });
  side([&](double a, double b) { return P{half, b, a}; });
  side([&](double a, double b) { return P{-half, a, b}; });
  side([&](double a, double b) { return P{b, half, a}; });
  side([&](double a, double b) { return P{a, -half, b}; });
  return text;
}

// An open, rippled sheet with a boundary, seen from both sides as it turns; its centre fan
// is one polygon of many corners, so one vertex has many faces (more than the built-in
// model's ten).
std::string OpenSheet(int n, double size) {
  std::string text = "\xEF\xBB\xBF# a sheet\n";
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const double x = size * (2.0 * i / n - 1), y = size * (2.0 * j / n - 1);
      text += V(100 + x, y, 4 * std::sin(x / 5) * std::cos(y / 7));
    }
  }
  const auto at = [&](int i, int j) { return std::to_string(1 + i * (n + 1) + j); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == n / 2 && j == n / 2) continue;
      text += "f " + at(i, j) + "/1 " + at(i + 1, j) + "/2 " + at(i + 1, j + 1) + "/3\n";
      text += "f " + at(i, j) + "/1/1 " + at(i + 1, j + 1) + "/3/1 " + at(i, j + 1) + "/4/1\n";
    }
  }
  // A disc of 40 corners around its own centre, drawn as one polygon.
  const int first = (n + 1) * (n + 1) + 1;
  text += V(100, 0, -size);
  std::string disc = "f " + std::to_string(first);
  for (int k = 0; k < 40; ++k) {
    const double a = 2 * kPi * k / 40;
    text += V(100 + size / 2 * std::cos(a), size / 2 * std::sin(a), -size);
    disc += " " + std::to_string(first + 1 + k);
  }
  return text + disc + "\n";
}

// Coordinates outside the fast forms' ranges: a wall far away whose coordinates scale to
// more than 2^12, seen small; a vertex within 2^-16 of the axes once scaled; a torus beside.
std::string OutOfRange() {
  std::string text = Torus(16, 8, 20, 6);
  const int base = 16 * 8;
  text += V(100 - 30000, -20000, -60000) + V(100 + 30000, -20000, -60000) +
          V(100 + 30000, 20000, -60000) + V(100 - 30000, 20000, -60000);
  text += "f " + std::to_string(base + 1) + " " + std::to_string(base + 2) + " " +
          std::to_string(base + 3) + " " + std::to_string(base + 4) + "\n";
  text += V(100.000001, 0.0000001, 30) + V(110, 1e-7, 30) + V(100.000001, 10, 30);
  text += "f -3 -2 -1\nf -1 -2 -3\n";
  return text;
}

struct OwnModel {
  const char* name;
  std::string text;
  bool fit;
};

std::vector<OwnModel> OwnModels() {
  return {
      {"torus", Torus(24, 12, 40, 14), false},
      {"quad cube", QuadCube(6, 30), false},
      {"open sheet", OpenSheet(16, 30), false},
      // 3,200 vertices and 6,400 triangles: beyond the built-in model's tables.
      {"large torus, fitted", Torus(80, 40, 50, 20), true},
      {"out of the fast ranges", OutOfRange(), false},
  };
}

// A whole session in one form: the exact stages with the plain fill (or, where the plain
// fill's every operation in software would take minutes, the fast one), or the fast forms.
ScriptRun RunInForm(const viewer::Model& model, const std::string& keys, int64_t passes, bool exact,
                    bool plainFill) {
  ScriptRun run;
  platform::HeadlessMachine::Options options = testing_support::ScriptOptions(keys, passes);
  options.sink = &run;
  platform::HeadlessMachine machine(options);
  const display::Forms forms =
      exact ? display::Forms{plainFill ? display::Form::kExact : display::BestForm(),
                             display::Form::kExact}
            : display::BestForms();
  viewer::Program program(machine, model, forms);
  try {
    program.StartUp();
    for (;;) {
      viewer::PassReport report;
      const bool goOn = program.RunPass(report);
      run.PassEnded(report);
      if (!goOn) break;
    }
    program.ShutDown();
    run.exitCode = 0;
  } catch (const machine::ProgramExit& exit) {
    run.exitCode = exit.code;
  }
  return run;
}

// A model, and whether the exact side fills with the plain form (else the stages alone are
// compared, the fill being the fast one on both sides).
using FormsCase = std::tuple<size_t, bool>;
class OwnModelForms : public ::testing::TestWithParam<FormsCase> {};

TEST_P(OwnModelForms, TheFastFormsGiveTheExactFormsFrames) {
  const OwnModel own = OwnModels()[std::get<0>(GetParam())];
  const bool plainFill = std::get<1>(GetParam());
  SCOPED_TRACE(own.name);
  viewer::Model model;
  std::string error;
  ASSERT_TRUE(platform::ParseObjModel(own.text, "own.obj", model, error)) << error;
  if (own.fit) {
    ASSERT_TRUE(viewer::FitModel(model));
  }
  // Turning about each axis in turn, both ways, with a burst of keys that abandons frames.
  const std::string keys = "1:Right 12:Up 20+:Left 21:Down 30:Left 31:Up 40:x 41:Down";
  const int64_t passes = 52;
  const ScriptRun exact = RunInForm(model, keys, passes, true, plainFill);
  const ScriptRun fast = RunInForm(model, keys, passes, false, plainFill);
  EXPECT_EQ(exact.exitCode, fast.exitCode);
  ASSERT_EQ(exact.passes.size(), fast.passes.size());
  int facesSeen = 0;
  for (size_t i = 0; i < exact.passes.size(); ++i) {
    EXPECT_EQ(exact.passes[i].drawn, fast.passes[i].drawn) << "pass " << i + 1;
    EXPECT_EQ(exact.passes[i].visibleCount, fast.passes[i].visibleCount) << "pass " << i + 1;
    facesSeen += exact.passes[i].visibleCount;
  }
  EXPECT_GT(facesSeen, 0);
  ASSERT_EQ(exact.frames.size(), fast.frames.size());
  for (const auto& [pass, frame] : exact.frames) {
    ASSERT_TRUE(fast.frames.count(pass)) << "pass " << pass;
    EXPECT_TRUE(frame == fast.frames.at(pass)) << "the frame of pass " << pass << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, OwnModelForms,
                         ::testing::Combine(::testing::Range<size_t>(0, OwnModels().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<FormsCase>& info) {
                           std::string name = OwnModels()[std::get<0>(info.param)].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name + (std::get<1>(info.param) ? "_plain_fill" : "_stages");
                         });

}  // namespace
