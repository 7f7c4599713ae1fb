#include "tarnex/shell/image.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace flutter {
namespace {

std::vector<uint8_t> DemoIcon() {
  std::ifstream f(std::string(TARNEX_SOURCE_DIR) + "/demo/assets/icon.png", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(DecodeImage, DecodesPNGToStraightRGBA) {
  auto [image, err] = DecodeImage(DemoIcon());
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 64);
  EXPECT_EQ(image.pixels.size(), 64u * 64u * 4u);
}

TEST(DecodeImage, RefusesWhatIsNotAPNG) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::string want;  // prefix of the error text
  };
  std::vector<uint8_t> png = DemoIcon();
  std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::vector<uint8_t> bad_crc = png;
  bad_crc[40] ^= 0xFF;  // inside the first chunk after the header
  const Case cases[] = {
      {"empty", {}, "image: unknown format"},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "image: unknown format"},
      {"truncated", truncated, "png: "},
      {"bad crc", bad_crc, "png: "},
  };
  for (const Case& c : cases) {
    auto [image, err] = DecodeImage(c.data);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Text().rfind(c.want, 0), 0u) << c.name << ": " << err.Text();
  }
}

TEST(CheckPixels, RefusesABufferShorterThanItsSize) {
  struct Case {
    Image image;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {{2, 3, std::vector<uint8_t>(24)}, ""},
      {{2, 3, std::vector<uint8_t>(25)}, ""},
      {{0, 0, {}}, ""},
      {{2, 3, std::vector<uint8_t>(23)}, "image: 2x3 needs 24 bytes of pixels, has 23"},
      {{64, 64, {}}, "image: 64x64 needs 16384 bytes of pixels, has 0"},
      {{65536, 65536, std::vector<uint8_t>(4)},
       "image: 65536x65536 needs 17179869184 bytes of pixels, has 4"},
      {{-2, -2, std::vector<uint8_t>(16)}, "image: invalid size -2x-2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckPixels(c.image).Text(), c.want);
  }
}

}  // namespace
}  // namespace flutter
