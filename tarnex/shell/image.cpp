#include "tarnex/shell/image.hpp"

#include <png.h>

#include <cstring>
#include <string>

namespace flutter {
namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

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

  // libpng's simplified API: it converts any PNG (palette, grey, 16-bit, interlaced)
  // to 8-bit RGBA with straight alpha and reports errors as text, without longjmp
  // crossing our frames.
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) {
    return {{}, Error(std::string("png: ") + png.message)};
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
