// Scales the application icon to the square sizes desktop themes look up, for the install:
//
//   vesper-icon-sizes INPUT.png OUTPUT-FOLDER NAME SIZE...
//
// writes OUTPUT-FOLDER/SIZExSIZE/NAME.png for every SIZE. The scaling treats the colours as sRGB
// and weighs them by their alpha, so the edge of the rounded square neither darkens nor fringes.

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr int channels = 4;  // RGBA

int fail(const std::string& message) {
  std::fprintf(stderr, "vesper-icon-sizes: %s\n", message.c_str());
  return 1;
}

bool parse_size(std::string_view text, int& size) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc{} && end == text.data() + text.size() && size > 0 && size <= 4096;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    return fail("usage: vesper-icon-sizes INPUT.png OUTPUT-FOLDER NAME SIZE...");
  }
  const std::filesystem::path output_folder = argv[2];
  const std::string name = argv[3];

  int width = 0, height = 0, found_channels = 0;
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load(argv[1], &width, &height, &found_channels, channels), &stbi_image_free);
  if (!pixels) return fail(std::string("cannot read ") + argv[1] + ": " + stbi_failure_reason());

  for (int i = 4; i < argc; ++i) {
    int size = 0;
    if (!parse_size(argv[i], size)) return fail(std::string("not a size: ") + argv[i]);
    std::vector<unsigned char> scaled(static_cast<std::size_t>(size) * size * channels);
    if (!stbir_resize_uint8_srgb(pixels.get(), width, height, 0, scaled.data(), size, size, 0,
                                 channels, 3, 0)) {
      return fail("cannot scale to " + std::to_string(size));
    }
    const std::string folder_name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = output_folder / folder_name;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot make " + folder.string() + ": " + error.message());
    const std::filesystem::path file = folder / (name + ".png");
    if (!stbi_write_png(file.c_str(), size, size, channels, scaled.data(), size * channels)) {
      return fail("cannot write " + file.string());
    }
  }
  return 0;
}
