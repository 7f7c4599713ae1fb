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

// The largest decoded image DecodeImage makes, in bytes of RGBA (256 MB).
inline constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

// Whether |image| holds the pixels its size says: fails, naming both, when its buffer is
// shorter than width * height * 4 bytes or a side is negative. Any thread.
Error CheckPixels(const Image& image);

// Decodes |data| as an image. The format is recognised by content; PNG is the only
// one decoded ("image: unknown format" otherwise). A corrupt PNG fails with the
// decoder's own message. A file of a few bytes can declare an image of terabytes: one
// whose decoded size would pass kMaxImageBytes is refused, before anything is
// allocated, with "png: image of <w>x<h> pixels is too large (<n> bytes decoded, at most
// 268435456)"; so is a file with a chunk longer than the data left ("png: chunk zTXt
// declares 1644167178 bytes, more than the 15 left in the file"). Any thread.
Result<Image> DecodeImage(const std::vector<uint8_t>& data);

}  // namespace flutter
