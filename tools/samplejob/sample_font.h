// The sample jobs' raster fonts: one 5 x 7 cell design of the printable
// ASCII codes, drawn at any whole-pixel scale, proportional or fixed pitch,
// regular or bold, as text records carry fonts (tools/spoolwriter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "font_writer.h"

namespace samplejob {

struct FontStyle {
  int scale = 1;             // pixels per cell pixel
  bool proportional = true;  // advance by the glyph's inked columns
  bool bold = false;         // every stroke one cell column wider
};

// A font holding the glyphs of `text` only (others draw as the default
// character, '?'), so that a text record's font part stays small.
spoolwriter::FontWriter SampleTextFont(const FontStyle& style, const std::string& text);

// The advance of each character of `text` in the font, in pixels.
std::vector<int> Advances(const FontStyle& style, const std::string& text);
// The font's height in pixels (7 cells).
inline int FontHeight(const FontStyle& style) { return 7 * style.scale; }

}  // namespace samplejob
