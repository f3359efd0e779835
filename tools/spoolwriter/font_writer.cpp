/*
 * Lays out a raster font as header, character table and glyph bytes. Glyph only collects pictures
 * in a map; Bytes then sizes the table, builds header and glyphs in two sinks and patches a table
 * entry once its glyph's position is known. EntryAt serves both the sizing and the patching, so
 * the two agree. FontLines cuts the result into the lines a text record carries, and SampleFont
 * supplies a ready font.
 */
#include "font_writer.h"

#include <stdexcept>

#include "byte_sink.h"

namespace spoolwriter {

// Table start and entry size depend on the kind: in a 0x0300 font starting at 0x20, 'A' (0x41)
// lies at 82 + 6 * 33 = 280. An 8-bit code must not lie below the first one, as the index is an
// unsigned difference.
size_t FontWriter::EntryAt(uint32_t character) const {
  const bool short_table = spec_.kind == 0x0200;
  const size_t table = short_table ? 49 : 82;
  const size_t entry = short_table ? 4 : 6;
  const uint32_t index = wide() ? character : character - spec_.first;
  return table + entry * index;
}

void FontWriter::Glyph(uint32_t character, uint16_t advance, const std::vector<std::string>& rows) {
  if (!wide() && (character < spec_.first || character > spec_.last)) throw std::out_of_range("code outside the font");
  glyphs_[character] = Entry{advance, rows};
}

std::vector<uint8_t> FontWriter::Bytes() const {
  const bool short_table = spec_.kind == 0x0200;
  uint32_t entries = 0;
  // A wide table runs from code 0 to the highest glyph, which is the last key of the sorted map:
  // codes 1 and 257 give 258 entries.
  if (wide())
    entries = glyphs_.empty() ? 0 : glyphs_.rbegin()->first + 1;
  else if (spec_.last >= spec_.first)
    entries = spec_.last - spec_.first + 1u;
  const size_t table_end = EntryAt(wide() ? entries : spec_.first + entries);
  ByteSink header;
  header.U16(spec_.kind);
  header.Zeros(18);
  header.I16(spec_.pixel_width);
  header.I16(spec_.height);
  header.U8(spec_.proportional ? 1 : 0);
  header.Zeros(4);
  header.U8(spec_.first);
  header.U8(spec_.last);
  header.U8(spec_.default_char);
  header.U8(spec_.break_char);
  header.Zeros(table_end - header.size());

  ByteSink glyphs;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t character = wide() ? i : spec_.first + i;
    const auto found = glyphs_.find(character);
    // Taken before the glyph is added, so it is the glyph's start; a character without a glyph
    // gets the position where the next glyph will start.
    const size_t at = table_end + glyphs.size();
    uint16_t advance = 0;
    if (found != glyphs_.end()) {
      const Entry& e = found->second;
      advance = e.advance;
      const int width = spec_.proportional || wide() ? e.advance : spec_.pixel_width;
      const int columns = (width + 7) / 8;
      for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < spec_.height; ++r) {
          uint8_t b = 0;
          for (int k = 0; k < 8; ++k) {
            const size_t x = static_cast<size_t>(8 * c + k);
            // Missing rows and pixels past the end of a row count as clear.
            if (r < static_cast<int>(e.rows.size()) && x < e.rows[r].size() && e.rows[r][x] == '#') b |= 0x80 >> k;
          }
          glyphs.U8(b);
        }
      }
    }
    const size_t entry = EntryAt(character);
    const uint32_t offset = static_cast<uint32_t>(at + spec_.header_offset);
    header.PatchU16(entry, advance);
    if (short_table) {
      if (offset > 0xFFFF) throw std::length_error("glyph offset past 16 bits");
      header.PatchU16(entry + 2, static_cast<uint16_t>(offset));
    } else {
      header.PatchU32(entry + 2, offset);
    }
  }
  std::vector<uint8_t> out = header.bytes();
  out.insert(out.end(), glyphs.bytes().begin(), glyphs.bytes().end());
  return out;
}

Lines FontLines(const std::vector<uint8_t>& font, uint32_t bytes_per_line) {
  Lines l;
  l.bytes_per_line = bytes_per_line;
  // Rounds up: 100 bytes make four lines of 32, the last 28 bytes zero. The line width must not be
  // zero.
  l.line_count = static_cast<uint32_t>((font.size() + bytes_per_line - 1) / bytes_per_line);
  l.data = font;
  l.data.resize(static_cast<size_t>(l.bytes_per_line) * l.line_count, 0);
  return l;
}

FontWriter SampleFont() {
  FontSpec spec;
  spec.height = 7;
  spec.first = 0x20;
  spec.last = 0x7E;
  spec.default_char = '?' - 0x20;
  spec.break_char = 0;
  FontWriter w(spec);
  for (uint32_t c = spec.first; c <= spec.last; ++c) {
    const int width = 3 + static_cast<int>(c % 4);
    std::vector<std::string> rows(7, std::string(width, '.'));
    if (c != ' ') {
      // The box leaves the last column clear as a gap to the next glyph.
      for (int x = 0; x < width - 1; ++x) rows[0][x] = rows[6][x] = '#';
      for (int y = 0; y < 7; ++y) rows[y][0] = rows[y][width - 2] = '#';
      for (int bit = 0; bit < 5; ++bit)
        if (c & (1u << bit)) rows[1 + bit][1] = '#';
    }
    w.Glyph(c, static_cast<uint16_t>(width), rows);
  }
  return w;
}

}  // namespace spoolwriter
