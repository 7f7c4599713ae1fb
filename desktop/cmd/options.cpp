#include "desktop/cmd/options.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tarnex/internal/execpath/path.hpp"

namespace desktop {

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t semicolon; (semicolon = text.find(';', start)) != std::string::npos;) {
    parts.push_back(text.substr(start, semicolon - start));
    start = semicolon + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

const std::vector<flutter::Option> options = {flutter::WindowInitialDimensions(800, 600)};

flutter::Result<std::vector<flutter::Image>> IconProvider() {
  // Resolved afresh: the provider shares nothing with the application's cached path.
  auto [exe, err] = flutter::execpath::ResolveExecutablePath();
  if (err) return {{}, err};
  namespace ep = flutter::execpath;
  const std::string path = ep::Join(ep::Join(ep::Dir(exe), "assets"), "icon.png");

  // Opened by a UTF-8 path: on Windows a plain narrow path would be read in the ANSI
  // code page and miss a folder whose name is not ASCII.
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
  if (!file) {
    return {{},
            flutter::Error::Wrap("failed to open assets/icon.png",
                                 flutter::Error(std::strerror(errno)))};
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  auto [image, decode_err] = flutter::DecodeImage(data);
  if (decode_err) return {{}, flutter::Error::Wrap("failed to decode image", decode_err)};
  std::vector<flutter::Image> images;
  images.push_back(std::move(image));
  return {std::move(images), {}};
}

}  // namespace desktop
