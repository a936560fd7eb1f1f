#pragma once
// Which installed font face draws each character, through fontconfig: the main face (DejaVu
// Sans), a colour emoji face for emoji when there is one, then the faces fontconfig ranks next
// for what the main face lacks (CJK, Hangul, symbols and so on), by their coverage. Only the
// fonts' descriptions are read here; no font file is opened.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::ui {

struct FontFile {
  std::string path;
  int index = 0;  // the face within a font collection
};

struct FontFace {
  std::string family;
  FontFile file;
  bool colour = false;  // colour bitmaps at fixed sizes (emoji), which our own code scales
};

// Characters drawn as nothing: joiners, variation selectors, direction marks and the like.
bool is_default_ignorable(char32_t c);

// Characters that prefer the colour emoji face over the main one.
bool is_emoji(char32_t c);

class FontCoverage {
 public:
  // The fonts the system's fontconfig configuration lists.
  static FontCoverage system();
  // Only the given font files, as on a machine that has no others.
  static FontCoverage of_files(const std::vector<std::string>& paths);

  FontCoverage(FontCoverage&&) noexcept;
  FontCoverage& operator=(FontCoverage&&) noexcept;
  ~FontCoverage();

  // The faces, main face first when there is one; face_for answers with their positions.
  const std::vector<FontFace>& faces() const;
  // True when DejaVu Sans was found; otherwise the first face is fontconfig's best other choice.
  bool has_main() const;
  // The face that draws `c`, if any does.
  std::optional<std::size_t> face_for(char32_t c) const;
  // Whether the face draws `c`.
  bool draws(std::size_t face, char32_t c) const;
  // The face of colour emoji, if there is one.
  std::optional<std::size_t> colour_face() const;

  // The names of the scripts of a list of common ones (by a letter of each) that no face draws,
  // for one line in the log.
  std::vector<std::string_view> missing_scripts() const;

 private:
  struct State;
  explicit FontCoverage(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vesper::ui
