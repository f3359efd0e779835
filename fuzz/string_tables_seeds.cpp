// Writes the seeds of the string-table fuzz corpus: the sample
// user-interface library's blocks that hold a paper, media and source name,
// and made blocks of every length class (empty strings, a 300-character
// string, characters outside Latin-1).
// Usage: string_tables_seeds <dir>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "string_tables_fuzz.h"

namespace {

// A block of 16 strings; each a u16 length and its UTF-16 units.
std::vector<uint8_t> Block(const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < 16; ++i) {
    const std::u16string s = i < strings.size() ? strings[i] : std::u16string();
    b.push_back(static_cast<uint8_t>(s.size()));
    b.push_back(static_cast<uint8_t>(s.size() >> 8));
    for (char16_t c : s) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: string_tables_seeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (const uint16_t id : {9, 256, 770, 1100, 1500}) {
    const std::vector<uint8_t> input = string_tables_fuzz::SoundInput(id);
    ok &= input.size() > 2 && fuzz_files::WriteSeed(dir + "/sample_" + std::to_string(id), {}, input.data(), input.size());
  }
  // Ids 16-31: the paper of id 20 among strings of every length class.
  const std::vector<uint8_t> made = Block({u"", u"A", u"Envelope \u00e9 9 x 12", std::u16string(300, u'w'),
                                           u"\u4e00\u4e8c 3", u"Letter 8", u"", u"x"});
  ok &= fuzz_files::WriteSeed(dir + "/made_20", {20, 0}, made.data(), made.size());
  return ok ? 0 : 1;
}
