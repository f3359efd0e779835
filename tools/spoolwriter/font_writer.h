// Writes raster fonts as the driver front end records them inside text
// records: the font header, the character table (the 4-byte form for the
// kind 0x0200, the 6-byte form for every other kind) and the glyphs, each
// stored as byte columns of one byte per glyph row, bit 7 the leftmost
// pixel. Written from the font layout alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "draw_command_writer.h"

namespace spoolwriter {

struct FontSpec {
  uint16_t kind = 0x0300;    // 0x0200: the short table; bit 0x20: 16-bit codes
  int16_t pixel_width = 0;   // advance of every character of a fixed-pitch font
  int16_t height = 0;
  bool proportional = true;  // pitch and family bit 0
  uint8_t first = 0, last = 0;
  uint8_t default_char = 0;  // relative to first
  uint8_t break_char = 0;    // relative to first
  uint16_t header_offset = 0;  // where the header lies after the font base
};

class FontWriter {
 public:
  explicit FontWriter(const FontSpec& spec) : spec_(spec) {}

  // The glyph of a character (an 8-bit code, or the 16-bit glyph number of a
  // wide font): rows top first, '#' a set pixel. The glyph is stored as wide
  // as the font draws it: the advance of a proportional or wide font, the
  // pixel width of a fixed-pitch one.
  void Glyph(uint32_t character, uint16_t advance, const std::vector<std::string>& rows);

  // The font's bytes from the header on; glyph offsets count from the font
  // base, header_offset bytes before the header. Characters without a glyph
  // get advance 0.
  std::vector<uint8_t> Bytes() const;

  // The byte offset, from the header, of a character's table entry.
  size_t EntryAt(uint32_t character) const;

 private:
  struct Entry {
    uint16_t advance = 0;
    std::vector<std::string> rows;
  };
  bool wide() const { return (spec_.kind & 0x20) != 0; }
  FontSpec spec_;
  std::map<uint32_t, Entry> glyphs_;
};

// A font block as the lines of a text record's font part (byte runs), padded
// with zeros to whole lines.
Lines FontLines(const std::vector<uint8_t>& font, uint32_t bytes_per_line = 32);

// A small proportional font of the printable ASCII codes, 7 rows high, with
// '?' as its default character and ' ' as its break character: every glyph
// is a box as wide as its advance (cycling 3-6 pixels) with the code's low
// bits inside, so that a test can tell the glyphs apart.
FontWriter SampleFont();

}  // namespace spoolwriter
