/*
 * Turns an index text into records of plain numbers and finds the record that fits a query.
 * ParseIndexText reads strictly in text order: marker, header, records, three name lists,
 * selection line. The lists come after the records that use them, so names are first kept as views
 * into the text and turned into positions at the end. MatchIndexRecord then compares numbers only
 * and does not need the text.
 */
#include "index_text.h"

#include <cstring>
#include <string_view>

#include "text_reader.h"

namespace mordavin {
namespace {

// Holds views, not copies, and has room for the longest of the three lists, so the max_entries
// given to ReadList must not exceed kMaxListB.
struct NameList {
  std::string_view names[kMaxListB];
  int count = 0;
};

// Tokens to the end of the line; false when the list holds more entries or
// longer names than the format allows.
bool ReadList(Tokens& tokens, int max_entries, size_t max_length, NameList* list) {
  for (std::string_view t = tokens.Next(); !t.empty(); t = tokens.Next()) {
    if (list->count == max_entries || t.size() > max_length) return false;
    list->names[list->count++] = t;
  }
  return true;
}

// Position of the last equal entry; 0 when the name is not there.
int32_t Position(const NameList& list, std::string_view name) {
  // A result of 0 is either the first entry or no match, and callers cannot tell which. With the
  // entries X, Y, X the name X gives 2.
  int32_t found = 0;
  for (int i = 0; i < list.count; ++i) {
    if (list.names[i] == name) found = i;
  }
  return found;
}

}  // namespace

int32_t ParseIndexText(ByteView text, IndexText* out) {
  TextReader reader(text);
  out->version = 200;
  out->caFlag = 0;
  out->selection = 0;
  out->count = 0;
  if (!reader.SkipPastMarker()) return 768;
  const bool has_version = reader.Peek() > '2';
  std::string_view header = reader.ReadLine();
  if (has_version) out->version = ParseNumber(Tokens(header).Next());
  reader.ReadLine();

  for (;;) {
    // A text that runs out before a line starting with '/' is refused. An empty line does not end
    // the records: it takes up one itself.
    if (reader.at_end()) return 768;
    Tokens tokens(reader.ReadLine());
    std::string_view first = tokens.Next();
    if (!first.empty() && first[0] == '/') break;
    if (out->count == kMaxIndexRecords) return 768;
    IndexRecord& r = out->records[out->count];
    std::string_view* n = out->names[out->count];
    ++out->count;
    r.first = ParseNumber(first);
    r.second = ParseNumber(tokens.Next());
    if (r.second == 0) r.second = -1;
    n[0] = tokens.Next();
    n[1] = tokens.Next();
    r.xDpi = ParseNumber(tokens.Next());
    r.yDpi = ParseNumber(tokens.Next());
    n[2] = tokens.Next();
    r.specialMode = ParseNumber(tokens.Next());
    r.bitsPerDot = ParseNumber(tokens.Next());
  }

  NameList list_a, list_b, list_c;
  {
    Tokens tokens(reader.ReadLine());
    if (!ReadList(tokens, kMaxListA, kMaxNameA, &list_a)) return 768;
  }
  int32_t base = 0;
  {
    std::string_view line = reader.ReadLine();
    // The probe uses up the first token, so the names are read through a second Tokens on the same
    // line. A first token not starting with 'P' is the base and is taken off before the list: with
    // base 100 the third name gives a record's b the value 102.
    Tokens probe(line);
    std::string_view first = probe.Next();
    Tokens tokens(line);
    if (!first.empty() && first[0] != 'P') {
      base = ParseNumber(tokens.Next());
    }
    if (!ReadList(tokens, kMaxListB, kMaxNameB, &list_b)) return 768;
  }
  {
    Tokens tokens(reader.ReadLine());
    if (!ReadList(tokens, kMaxListC, kMaxNameC, &list_c)) return 768;
  }
  {
    Tokens tokens(reader.ReadLine());
    std::string_view selection = tokens.Next();
    if (selection.substr(0, 2) == "CA") {
      out->caFlag = 1;
    } else {
      out->selection = Position(list_c, selection);
    }
  }
  for (int i = 0; i < out->count; ++i) {
    out->records[i].a = Position(list_a, out->names[i][0]);
    // The base is any number the text holds: the sum wraps as a 32-bit one
    // rather than overflow.
    out->records[i].b =
        static_cast<int32_t>(static_cast<uint32_t>(Position(list_b, out->names[i][1])) + static_cast<uint32_t>(base));
    out->records[i].c = Position(list_c, out->names[i][2]);
  }
  return 0;
}

const IndexRecord* MatchIndexRecord(const IndexText& text, const IndexQuery& q) {
  const IndexRecord* match = nullptr;
  // No return on the first hit, since a later record must be able to replace an earlier one.
  for (int i = 0; i < text.count; ++i) {
    const IndexRecord& r = text.records[i];
    if (r.a != q.kind || r.c != q.colourKind || r.b != q.mediaCode || r.specialMode != q.specialMode ||
        r.xDpi != q.xDpi || r.yDpi != q.yDpi) {
      continue;
    }
    if (text.version >= 300 && r.bitsPerDot != q.bitsPerDot) continue;
    match = &r;
  }
  return match;
}

}  // namespace mordavin
