// The short notice the window draws over the shown picture (a screenshot saved, a recording
// under way, the pause), so that it is seen in full screen too, where no title is. It is
// drawn on the window only, never into the frame buffer or the pictures saved from it. The
// letters are a small bitmap font of the program's own: lower-case letters, digits and the
// few signs a notice uses; anything else shows as "?".
#pragma once

#include <string_view>
#include <vector>

#include "platform/window_rules.h"

namespace platform {

inline constexpr int kNoticeGlyphWidth = 5;
inline constexpr int kNoticeGlyphHeight = 7;
inline constexpr int kNoticeAdvance = kNoticeGlyphWidth + 1;

// The lit pixels of `text` drawn with square dots of `dot` pixels, the first letter's top
// left at (0, 0), one row of dots a rectangle.
std::vector<PixelRect> NoticeDots(std::string_view text, int dot);

// Where the notice goes in a drawable whose picture is `picture`: its box (the text with a
// margin), at the picture's bottom left, with dots sized to the picture. `dot` is set, and
// `text` cut to what fits in the picture's width.
PixelRect NoticeBox(std::string_view& text, const PixelRect& picture, int& dot);

}  // namespace platform
