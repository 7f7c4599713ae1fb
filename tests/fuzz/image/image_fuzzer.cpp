// The icon decoder (tarnex/shell/image.hpp) on arbitrary bytes: a clean error, or an image
// whose pixel buffer holds exactly width x height RGBA pixels and stays within the size
// limit. Run with -rss_limit_mb=2048: a declared size that slipped past the limit would be
// allocated and reported.
//
// libpng is the system's, not instrumented, and refuses a chunk with a wrong CRC at once,
// so after each mutation the CRCs are made right again: mutations reach chunk contents.

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "tarnex/shell/image.hpp"
#include "tests/fuzz/support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarnex::fuzz::Require;
  auto [image, err] = flutter::DecodeImage(std::vector<uint8_t>(data, data + size));
  if (err) {
    Require(!err.Text().empty() && image.pixels.empty(), "a failure without text or with pixels");
    return 0;
  }
  Require(image.width > 0 && image.height > 0, "an image without pixels");
  const uint64_t bytes = uint64_t(image.width) * uint64_t(image.height) * 4;
  Require(bytes <= flutter::kMaxImageBytes, "an image above the size limit");
  Require(image.pixels.size() == bytes, "the buffer does not match the dimensions");
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int /*seed*/) {
  size = LLVMFuzzerMutate(data, size, max_size);
  // Chunks follow the 8-byte signature: length (big-endian), type, data, CRC of type+data.
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 |
                            uint32_t{data[at + 2]} << 8 | data[at + 3];
    if (length > size - at - 12) break;
    const uLong crc = crc32(0, data + at + 4, length + 4);
    for (int i = 0; i < 4; ++i)
      data[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return size;
}
