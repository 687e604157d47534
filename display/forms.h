// The forms the arithmetic runs in. The fill and the Viewer's stages each have an exact form,
// every operation evaluated as written, and faster ones that give the same bytes within
// proven bounds and under assumptions about the processor's arithmetic. Which of them runs
// is decided once, at start-up, for every part alike (BestForms); tests force each form.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace display {

// In order of speed, each needing whatever the ones before it need, and more. A part runs
// the latest of its own forms that is not past the one it is given: a form that only the
// fill has (say one with wider vectors) leaves the stages in their fastest.
enum class Form : uint8_t {
  kExact,  // every operation in extended as written: the reference (the plain fill)
  kFast,   // singles and doubles where they decide the result; vectors of SSE2's operations
  kAvx2,   // kFast, and AVX2's vectors where a part has them (x86-64 only): the fill's shades
           // eight pixels at a time, the cull's facing test eight faces at a time, the
           // vertex normals' means and the turn eight vertices at a time
};

// Every form, in order.
inline constexpr std::array kEveryForm = {Form::kExact, Form::kFast, Form::kAvx2};

// The fastest form the stages have.
inline constexpr Form kFastestStageForm = Form::kAvx2;

// The forms of the two parts that have them.
struct Forms {
  Form fill = Form::kExact;
  Form stages = Form::kExact;
  friend constexpr bool operator==(const Forms&, const Forms&) = default;
};

// Whether this processor runs `form`, with the settings in force now (rounding, flushing of
// subnormals).
bool FormRuns(Form form);

// The fastest form that runs.
Form BestForm();

// The start-up decision: the best form for the fill, and for the stages the latest of theirs
// not past it.
inline Forms FormsFor(Form best) {
  return Forms{best, std::min(best, kFastestStageForm)};
}
inline Forms BestForms() {
  return FormsFor(BestForm());
}

// Why `form` does not run here ("" when it does): for tests' skip messages.
std::string_view WhyFormDoesNotRun(Form form);

// "exact", "fast", "avx2": for tests' names and messages.
std::string_view FormName(Form form);

}  // namespace display
