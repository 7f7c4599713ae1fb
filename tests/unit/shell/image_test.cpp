#include "tarnex/shell/image.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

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

// The demo icon with its header declaring |width| x |height| pixels (CRC fixed up).
std::vector<uint8_t> DeclaringSize(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = DemoIcon();
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, png.data() + 12, 17);  // "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// A few bytes can declare terabytes: refused before the pixels are allocated, also where
// 32-bit arithmetic would wrap the size to nothing (65536 x 16384 x 4 = 2^32).
TEST(DecodeImage, RefusesImagesAbove256MBeforeAllocating) {
  const struct {
    uint32_t width, height;
    const char* want;
  } cases[] = {
      {100000, 100000,
       "png: image of 100000x100000 pixels is too large (40000000000 bytes decoded, at most "
       "268435456)"},
      {8192, 8193,
       "png: image of 8192x8193 pixels is too large (268468224 bytes decoded, at most 268435456)"},
      {65536, 16384,
       "png: image of 65536x16384 pixels is too large (4294967296 bytes decoded, at most "
       "268435456)"},
  };
  for (const auto& c : cases) {
    auto [image, err] = DecodeImage(DeclaringSize(c.width, c.height));
    EXPECT_EQ(err.Text(), c.want);
    EXPECT_TRUE(image.pixels.empty());
  }
  // Right at the limit the size is no reason to refuse (the pixels are then missing).
  auto [image, err] = DecodeImage(DeclaringSize(8192, 8192));
  EXPECT_EQ(err.Text().find("too large"), std::string::npos) << err.Text();
}

// libpng allocates a chunk at the length it declares: a chunk may not declare more than the
// file holds (found by fuzzing: files of 48 and 41 bytes made libpng take 1.6 and 1.9 GB).
TEST(DecodeImage, RefusesAChunkLongerThanTheFile) {
  const struct {
    std::vector<uint8_t> chunk;  // after the signature and the header chunk
    const char* want;
  } cases[] = {
      {{0x62, 0x00, 0x00, 0x0a, 'z', 'T', 'X', 't', 0, 0, 0, 0, 0, 0, 0},
       "png: chunk zTXt declares 1644167178 bytes, more than the 7 left in the file"},
      {{'t', 'R', 'N', 'S', 's', 'P', 'L', 'T'},  // nothing after the chunk's header
       "png: chunk sPLT declares 1951551059 bytes, more than the 0 left in the file"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> png = DeclaringSize(99840, 3488);
    png.resize(33);
    png.insert(png.end(), c.chunk.begin(), c.chunk.end());
    EXPECT_EQ(DecodeImage(png).err.Text(), c.want);
  }
}

// What follows IEND is no part of the image (tools append metadata there); libpng ignores
// it, and so does the chunk check, whatever those bytes look like.
TEST(DecodeImage, IgnoresDataAfterTheEndChunk) {
  const struct {
    const char* name;
    std::string trailer;
  } cases[] = {
      {"a few bytes", "abc"},
      {"text longer than a chunk header", "trailing data that no chunk header declares"},
      {"a chunk header declaring more than the file", std::string("\xff\xff\xff\xf0tEXt", 8)},
      {"a whole chunk", std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12)},
      {"zeros", std::string(4096, '\0')},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> png = DemoIcon();
    png.insert(png.end(), c.trailer.begin(), c.trailer.end());
    auto [image, err] = DecodeImage(png);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(image.width, 64) << c.name;
    EXPECT_EQ(image.pixels.size(), 64u * 64u * 4u) << c.name;
  }
}

// The walk stops at IEND, not before: a chunk that runs past the end of the file ahead of
// it is refused although bytes follow, and so is an IEND that declares more than is left.
TEST(DecodeImage, RefusesATruncatedChunkBeforeTheEndChunk) {
  const struct {
    std::string before_iend;  // inserted in front of the demo icon's IEND chunk
    std::string trailer;      // appended after it
    const char* want;
  } cases[] = {
      {std::string("\0\0\x10\0tEXtabc", 11), "",
       "png: chunk tEXt declares 4096 bytes, more than the 15 left in the file"},
      {std::string("\0\0\x10\0tEXtabc", 11), "trailing data",
       "png: chunk tEXt declares 4096 bytes, more than the 28 left in the file"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> png = DemoIcon();
    png.insert(png.end() - 12, c.before_iend.begin(), c.before_iend.end());
    png.insert(png.end(), c.trailer.begin(), c.trailer.end());
    EXPECT_EQ(DecodeImage(png).err.Text(), c.want);
  }
  // An IEND of its own that declares more than the file holds.
  std::vector<uint8_t> png = DemoIcon();
  png[png.size() - 11] = 0x01;  // length 0x00010000
  EXPECT_EQ(DecodeImage(png).err.Text(),
            "png: chunk IEND declares 65536 bytes, more than the 4 left in the file");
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
