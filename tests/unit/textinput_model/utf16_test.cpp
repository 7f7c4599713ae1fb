#include "tarnex/internal/unicode/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace flutter::unicode {
namespace {

// a, an emoji (two units), a lone surrogate and a value above U+10FFFF (each written as
// U+FFFD, one unit), then b. Units: a=0, emoji=1..2, D800=3, 110000=4, b=5, end=6.
const std::u32string mixed = {U'a', 0x1F600, 0xD800, 0x110000, U'b'};

TEST(UTF16, Offset_CountsUnitsOfEachCodePointBefore) {
  const struct {
    int64_t code_point, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {-1, 0}, {9, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(UTF16Offset(mixed, c.code_point), c.want) << "code point " << c.code_point;
  }
}

TEST(UTF16, CodePointOffset_RoundsInsidePairToItsStartAndClamps) {
  const struct {
    int64_t unit, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 5}, {-1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodePointOffset(mixed, c.unit), c.want) << "unit " << c.unit;
  }
  EXPECT_EQ(CodePointOffset(U"", 3), 0);
}

TEST(UTF16, Offsets_RoundTripAtEveryCodePointBoundary) {
  const std::u32string text = U"\U0001F600x\U00010000\uFFFF\U0010FFFF";
  for (int64_t i = 0; i <= static_cast<int64_t>(text.size()); ++i) {
    EXPECT_EQ(CodePointOffset(text, UTF16Offset(text, i)), i);
  }
}

}  // namespace
}  // namespace flutter::unicode
