/*
 * Decodes a PNG in memory with stb_image and copies the pixels into a vector, so that stb_image's
 * own buffer is freed here.
 */
#include "src/shell/icon.hpp"

#include <stb_image.h>

#include <limits>

namespace vesper::shell {

tl::expected<IconImage, std::string> decode_icon(std::span<const std::uint8_t> png) {
  if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return tl::unexpected(std::string("image too large"));
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                          &channels, STBI_rgb_alpha);
  if (pixels == nullptr) return tl::unexpected(std::string(stbi_failure_reason()));
  IconImage image{width, height, {}};
  // STBI_rgb_alpha forces four bytes a pixel: 16 by 16 gives 1024. The cast keeps the product out
  // of int.
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace vesper::shell
