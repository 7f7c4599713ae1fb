#pragma once

#include <cstdint>
#include <vector>

#include "tarnex/error.hpp"

namespace flutter {

// A decoded image: 8-bit RGBA with straight (non-premultiplied) alpha, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// Whether |image| holds the pixels its size says: fails, naming both, when its buffer is
// shorter than width * height * 4 bytes or a side is negative. Any thread.
Error CheckPixels(const Image& image);

// Decodes |data| as an image. The format is recognised by content; PNG is the only
// one decoded ("image: unknown format" otherwise). A corrupt PNG fails with the
// decoder's own message. Any size is accepted. Any thread.
Result<Image> DecodeImage(const std::vector<uint8_t>& data);

}  // namespace flutter
