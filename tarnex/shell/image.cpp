#include "tarnex/shell/image.hpp"

#include <png.h>

#include <cctype>
#include <cstring>
#include <string>

namespace flutter {
namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng allocates a chunk's buffer at the length the chunk declares, even past its own
// limit, which only earns a warning: a file of 48 bytes made it take 1.6 GB. Every chunk
// whose header is there must fit in the data after it, so that what libpng allocates is
// bounded by the file's size. A truncated CRC or header is left to libpng to report.
// The walk ends at IEND, as libpng's read does: tools append data after it, which is no
// part of the image.
Error CheckChunkLengths(const std::vector<uint8_t>& data) {
  for (size_t at = sizeof(png_signature); data.size() - at >= 8;) {
    const uint32_t length = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 |
                            uint32_t{data[at + 2]} << 8 | data[at + 3];
    const size_t left = data.size() - at - 8;  // the chunk's data and CRC
    std::string type(data.begin() + static_cast<long>(at) + 4,
                     data.begin() + static_cast<long>(at) + 8);
    if (length > left) {
      for (char& c : type) {
        if (!std::isalpha(static_cast<unsigned char>(c))) c = '?';
      }
      return Error("png: chunk " + type + " declares " + std::to_string(length) +
                   " bytes, more than the " + std::to_string(left) + " left in the file");
    }
    if (type == "IEND" || left - length < 4) break;
    at += 12 + length;
  }
  return {};
}

}  // namespace

Error CheckPixels(const Image& image) {
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (image.width < 0 || image.height < 0) return Error("image: invalid size " + size);
  const uint64_t needed =
      uint64_t{4} * static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  if (image.pixels.size() < needed) {
    return Error("image: " + size + " needs " + std::to_string(needed) + " bytes of pixels, has " +
                 std::to_string(image.pixels.size()));
  }
  return {};
}

Result<Image> DecodeImage(const std::vector<uint8_t>& data) {
  if (data.size() < sizeof(png_signature) ||
      std::memcmp(data.data(), png_signature, sizeof(png_signature)) != 0) {
    return {{}, Error("image: unknown format")};
  }

  if (Error err = CheckChunkLengths(data)) return {{}, err};

  // libpng's simplified API: it converts any PNG (palette, grey, 16-bit, interlaced)
  // to 8-bit RGBA with straight alpha and reports errors as text, without longjmp
  // crossing our frames.
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) {
    return {{}, Error(std::string("png: ") + png.message)};
  }
  const uint64_t bytes = uint64_t{png.width} * png.height * 4;
  if (bytes > kMaxImageBytes) {
    png_image_free(&png);
    return {{},
            Error("png: image of " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                  " pixels is too large (" + std::to_string(bytes) + " bytes decoded, at most " +
                  std::to_string(kMaxImageBytes) + ")")};
  }
  png.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    std::string message = std::string("png: ") + png.message;
    png_image_free(&png);
    return {{}, Error(std::move(message))};
  }
  return {std::move(image), {}};
}

}  // namespace flutter
