#pragma once

// A 5 x 7 bitmap font for the stand-in's live demo: printable ASCII only.

#include <array>
#include <cstdint>

namespace standin::internal {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// One row per element, top first; bit 4 is the leftmost column.
using Glyph = std::array<uint8_t, kGlyphHeight>;

// The glyph of |c|: printable ASCII (32 to 126) has its own, anything else a hollow box.
const Glyph& GlyphOf(char32_t c);

// How many rows below the others the glyph of |c| is drawn: 2 for the letters that
// descend below the baseline (g, p, q, y), else 0. A line leaves room for it.
int GlyphDrop(char32_t c);

}  // namespace standin::internal
