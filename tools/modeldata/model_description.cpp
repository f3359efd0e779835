/*
 * Reads the model text line by line and lays its records out as the binary blobs and files the
 * driver data consists of. ParseModel cuts each line into words and ParseLine either sets plain
 * members of the ModelDescription or lets FillRecord encode a record through the field table in
 * Kinds. Records are therefore already in their binary form once parsing ends. The Build functions
 * only pick them from the description, in a fixed order, and pass them to the generic writers,
 * which put a header in front.
 */
#include "model_description.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/device_data.h"

namespace modeldata {
namespace {

using namespace devdata;

// How a size with a unit suffix ("210mm", "8.5in") becomes the field's unit.
enum class Unit { kNone, k360, kTenthMm };

// One key of a record line and where its values go. Several values lie one after another from the
// offset, 2 bytes apart for 'h' and 4 for 'w'. A unit other than kNone lets the value carry an mm
// or in suffix.
struct Field {
  const char* key;
  size_t offset;
  char type;  // 'h' i16, 'w' i32, 't' text
  int count;  // values (h, w) or the field size (t)
  Unit unit = Unit::kNone;
};

// One line keyword with the full size of its record; bytes that no given field covers stay zero.
struct Kind {
  const char* name;
  size_t size;
  std::vector<Field> fields;
};

// The table that ties text keys to record offsets, built once on the first call. A new field needs
// only an entry here, since FillRecord has no knowledge of single fields; a new kind must also be
// given a destination in ParseLine.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"paper", paper::kSize,
       {{"id", paper::kId, 'h', 1},
        {"size", paper::kWidth, 'w', 2, Unit::k360},
        {"margins", paper::kMargins, 'w', 4, Unit::k360},
        {"ext", paper::kExtMargins, 'w', 4, Unit::k360},
        {"region", paper::kRegion, 'h', 1},
        {"sources", paper::kSourceMask, 'h', 1},
        {"flags", paper::kFlags, 'h', 1},
        {"class", paper::kClass, 'h', 1}}},
      {"source", source::kSize,
       {{"id", source::kId, 'h', 1},
        {"rules", source::kRules, 'w', 1},
        {"max", source::kMaxSize, 'w', 2, Unit::kTenthMm},
        {"min", source::kMinSize, 'w', 2, Unit::kTenthMm},
        {"printable", source::kPrintable, 'w', 1, Unit::k360},
        {"value26", source::kValue26, 'h', 1}}},
      {"mediamap", 2, {{"value", 0, 'h', 1}}},
      {"media", media::kSize,
       {{"value", media::kValue, 'h', 1},
        {"value2", media::kValue2, 'h', 1},
        {"value6", media::kValue6, 'h', 1},
        {"value8", media::kValue8, 'h', 1}}},
      {"halftone", halftone::kSize,
       {{"base", halftone::kBase, 'h', 1}, {"key", halftone::kKey, 'h', 1}, {"value4", halftone::kValue4, 'h', 1}}},
      {"mode", mode::kSize,
       {{"media", mode::kMediaIndex, 'h', 1},
        {"map", mode::kMediaMapIndex, 'h', 1},
        {"mark", mode::kMark, 'h', 1},
        {"selector", mode::kSelector, 'h', 1},
        {"flags", mode::kFlags, 'w', 1},
        {"colourmode", mode::kValue14, 'h', 1},
        {"monomode", mode::kValue16, 'h', 1},
        {"optcolour", mode::kOptionColour, 'h', 1},
        {"optmono", mode::kOptionMono, 'h', 1},
        {"res", mode::kResolutionX, 'h', 2}}},
      {"modeoption", modeoption::kSize,
       {{"mode", modeoption::kModeIndex, 'h', 1},
        {"colour", modeoption::kColour, 'h', 1},
        {"value", modeoption::kValue, 'h', 1},
        {"values", modeoption::kValues, 'h', 7},
        {"flags", modeoption::kFlags, 'h', 1}}},
      {"setting", setting::kSize,
       {{"id", setting::kId, 'h', 1},
        {"kind", setting::kKind, 'h', 1},
        {"quality", setting::kQuality, 'h', 1},
        {"value6", setting::kValue6, 'h', 1},
        {"mode", setting::kModeIndex, 'h', 1},
        {"media", setting::kMediaIndex, 'h', 1},
        {"resmode", setting::kResolutionMode, 'h', 1},
        {"colour", setting::kColour, 'h', 1},
        {"modeoption", setting::kModeOption, 'h', 1},
        {"inkset", setting::kInkSet, 'h', 1},
        {"halftone", setting::kHalftone, 'h', 1},
        {"colourmode", setting::kColourMode, 'h', 1},
        {"sub", setting::kColourModeSub, 'h', 1},
        {"adjust0", setting::kAdjust0, 'h', 1},
        {"gamma", setting::kGamma, 'h', 1},
        {"options", setting::kOptionA, 'w', 3},
        {"optionflag", setting::kOptionFlag, 'w', 1},
        {"value46", setting::kValue46, 'h', 2},
        {"adjust", setting::kAdjust, 'h', 6},
        {"features", setting::kFeatureBits, 'h', 2},
        {"flags66", setting::kFlags66, 'h', 1},
        {"flags68", setting::kFlags68, 'h', 1},
        {"name", setting::kName, 't', static_cast<int>(setting::kNameSize)}}},
      {"watermark", wat::kRecordSize,
       {{"value2", wat::kValue2, 'w', 1},
        {"kind", wat::kPictureKind, 'w', 1},
        {"name", wat::kName, 't', static_cast<int>(wat::kNameSize)},
        {"placement", wat::kPlacement, 'h', 1},
        {"on", wat::kOn, 'h', 1},
        {"rect", wat::kRect, 'w', 4},
        {"size", wat::kSizePercent, 'h', 1},
        {"value276", wat::kValue276, 'w', 1},
        {"value280", wat::kValue280, 'h', 1},
        {"path", wat::kPath, 't', static_cast<int>(wat::kPathSize)},
        {"path2", wat::kPath2, 't', static_cast<int>(wat::kPathSize)}}},
  };
  return kinds;
}

// Splits a line into words; "..." keeps spaces, and key="..." stays one word.
bool Words(const std::string& line, std::vector<std::string>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    if (isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A # starts a comment only where a word would begin; inside a word, as in a#b, it is an
    // ordinary character.
    if (line[i] == '#') break;
    std::string word;
    while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) {
      if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) {
          *error = "unterminated string";
          return false;
        }
        // The quotes are dropped and their content joins the current word, so name="Plain Paper"
        // becomes the one word name=Plain Paper. There is no escape for a quote inside the string.
        word += line.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        word += line[i++];
      }
    }
    out->push_back(word);
  }
  return true;
}

// Converts one number, with or without a length suffix, and fails unless the whole text is used.
// Lengths go through inches and are rounded: 210mm is 2976 in k360 units and 2100 in tenths of a
// millimetre, while 8.5in is 3060 and 2159.
bool Number(const std::string& s, Unit unit, long long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  if (s.size() > 2 && (s.compare(s.size() - 2, 2, "mm") == 0 || s.compare(s.size() - 2, 2, "in") == 0)) {
    const bool mm = s.compare(s.size() - 2, 2, "mm") == 0;
    const std::string digits = s.substr(0, s.size() - 2);
    const double v = std::strtod(digits.c_str(), &end);
    // A suffix on a field without a unit is an error, as there is no scale to convert it with.
    if (end != digits.c_str() + digits.size() || unit == Unit::kNone) return false;
    const double inches = mm ? v / 25.4 : v;
    *out = std::llround(unit == Unit::k360 ? inches * 360.0 : inches * 254.0);
    return true;
  }
  *out = std::strtoll(s.c_str(), &end, 0);
  // Base 0 takes decimal, 0x and leading-zero octal forms, so 0x10 is 16 and 010 is 8. Trailing
  // characters, as in 12x, make the number invalid.
  return end == s.c_str() + s.size();
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline gives no part after a final separator, so it is added here: "1," yields "1" and an
  // empty part. An empty text yields no parts at all.
  if (!s.empty() && s.back() == sep) parts.emplace_back();
  return parts;
}

// Encodes the key=value words from index first into a zeroed record of the kind's size. When a key
// is repeated, the later value overwrites the earlier one. On failure the record may be partly
// filled, and the caller must drop it.
bool FillRecord(const Kind& kind, const std::vector<std::string>& words, size_t first, Bytes* rec,
                std::map<std::string, std::string>* extra, std::string* error) {
  rec->assign(kind.size, 0);
  for (size_t w = first; w < words.size(); ++w) {
    const size_t eq = words[w].find('=');
    if (eq == std::string::npos) {
      *error = "expected key=value, got '" + words[w] + "'";
      return false;
    }
    const std::string key = words[w].substr(0, eq), value = words[w].substr(eq + 1);
    const Field* field = nullptr;
    for (const Field& f : kind.fields)
      if (key == f.key) field = &f;
    // With an extra map, unknown keys are collected for the caller to judge; with a null one they
    // end the line as an error.
    if (!field) {
      if (extra) {
        (*extra)[key] = value;
        continue;
      }
      *error = std::string("unknown field '") + key + "' of " + kind.name;
      return false;
    }
    if (field->type == 't') {
      // The text must be shorter than the field, which leaves at least one byte for the closing
      // zero.
      if (value.size() >= static_cast<size_t>(field->count)) {
        *error = "text too long for " + key;
        return false;
      }
      PutText(rec->data(), field->offset, static_cast<size_t>(field->count), value.c_str());
      continue;
    }
    const std::vector<std::string> parts = Split(value, ',');
    // The number of values must match exactly: margins=1,2,3 is refused because the field takes
    // four.
    if (static_cast<int>(parts.size()) != field->count) {
      *error = key + " takes " + std::to_string(field->count) + " value(s)";
      return false;
    }
    for (int i = 0; i < field->count; ++i) {
      long long v = 0;
      if (!Number(parts[static_cast<size_t>(i)], field->unit, &v)) {
        *error = "bad number '" + parts[static_cast<size_t>(i)] + "' for " + key;
        return false;
      }
      if (field->type == 'h') {
        // The range covers signed and unsigned 16-bit values together, so -1 and 65535 are both
        // accepted and both stored as 0xFFFF.
        if (v < -32768 || v > 65535) {
          *error = key + " does not fit 16 bits";
          return false;
        }
        PutU16(rec->data(), field->offset + 2 * static_cast<size_t>(i), static_cast<uint16_t>(v));
      } else {
        PutU32(rec->data(), field->offset + 4 * static_cast<size_t>(i), static_cast<uint32_t>(v));
      }
    }
  }
  return true;
}

// Reads an optional 16-bit value. A missing key is a success that leaves the target alone, so the
// defaults in ModelDescription hold unless a line sets them.
bool Unsigned16(const std::map<std::string, std::string>& kv, const char* key, uint16_t* out) {
  auto it = kv.find(key);
  if (it == kv.end()) return true;
  long long v = 0;
  if (!Number(it->second, Unit::kNone, &v) || v < 0 || v > 65535) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Gathers words into a map for the lines that are not records. A word without = becomes a key with
// an empty value, and the last of several equal keys wins.
std::map<std::string, std::string> KeyValues(const std::vector<std::string>& words, size_t first) {
  std::map<std::string, std::string> kv;
  for (size_t w = first; w < words.size(); ++w) {
    const size_t eq = words[w].find('=');
    kv[words[w].substr(0, eq)] = eq == std::string::npos ? std::string() : words[w].substr(eq + 1);
  }
  return kv;
}

// Handles one line by its first word, so words must not be empty. Plain settings are tried first,
// then the record kinds; a word matching neither is an error.
bool ParseLine(const std::vector<std::string>& words, ModelDescription* m, std::string* error) {
  const std::string& what = words[0];
  const auto kv = KeyValues(words, 1);
  auto get = [&](const char* key) {
    auto it = kv.find(key);
    return it == kv.end() ? std::string() : it->second;
  };
  if (what == "model") {
    m->model = get("name");
    m->printer = get("printer");
    // The comma expression stores the reason and then yields false, so a missing name both sets
    // the error and fails the line.
    return !m->model.empty() || (*error = "model needs a name", false);
  }
  if (what == "cfg") {
    if (!Unsigned16(kv, "version", &m->cfg_version) || !Unsigned16(kv, "user_settings", &m->user_settings) ||
        !Unsigned16(kv, "user_papers", &m->user_papers)) {
      *error = "bad cfg value";
      return false;
    }
    return true;
  }
  if (what == "header") {
    long long v28 = 0;
    // The value is converted only when its key is present, because Number refuses an empty text.
    // Without the key, v28 remains 0.
    if (!Unsigned16(kv, "version", &m->dat_version) || !Unsigned16(kv, "features", &m->features) ||
        !Unsigned16(kv, "value6", &m->value6) || (kv.count("value28") && !Number(get("value28"), Unit::kNone, &v28))) {
      *error = "bad header value";
      return false;
    }
    m->value28 = static_cast<uint32_t>(v28);
    return true;
  }
  if (what == "watermarks") {
    long long room = 0;
    // Here the key is required: a missing room reads as an empty text, which Number rejects.
    if (!Number(get("room"), Unit::kNone, &room) || room < 0) {
      *error = "watermarks needs room=N";
      return false;
    }
    m->watermark_room = static_cast<uint32_t>(room);
    return true;
  }
  if (what == "item" || what == "list") {
    long long id = 0;
    if (!Number(get("id"), Unit::kNone, &id) || id <= 0) {
      *error = "item needs id=N";
      return false;
    }
    // A second line with the same id replaces the earlier values instead of adding to them.
    auto& values = m->items[static_cast<int>(id)];
    // An item has exactly one value, even an empty one, while a list with empty values has none.
    values = what == "item" ? std::vector<std::string>{get("value")} : Split(get("values"), ',');
    return true;
  }
  if (what == "vif") {
    m->vif.push_back({get("section"), get("key"), get("value")});
    return (!m->vif.back().section.empty() && !m->vif.back().key.empty()) ||
           (*error = "vif needs section and key", false);
  }
  // The position of a name here is its index in ModelDescription::tables, and so its place in the
  // tables blob. Reordering the names would change the blob's layout.
  static const char* kTables[] = {"paper", "source", "mediamap", "media", "halftone", "mode", "modeoption"};
  for (const Kind& kind : Kinds()) {
    if (what != kind.name) continue;
    Bytes rec;
    std::map<std::string, std::string> extra;
    // Lines of the other kinds, mediamap and modeoption, get no extra map, so even a label is
    // refused there.
    const bool takes_extra = what == "setting" || what == "paper" || what == "source" || what == "media" ||
                             what == "mode" || what == "halftone" || what == "watermark";
    if (!FillRecord(kind, words, 1, &rec, takes_extra ? &extra : nullptr, error)) return false;
    // "label" documents a record; "group" places a settings record.
    for (const auto& [key, value] : extra) {
      if (key != "label" && !(what == "setting" && key == "group")) {
        *error = "unknown field '" + key + "' of " + what;
        return false;
      }
    }
    if (what == "setting") {
      const std::string g = extra.count("group") ? extra["group"] : std::string();
      if (g != "A" && g != "B" && g != "C") {
        *error = "setting needs group=A, B or C";
        return false;
      }
      // The letter gives the index: A is 0, B is 1, C is 2. Within a group the records keep the
      // order of their lines.
      m->settings[g[0] - 'A'].push_back(rec);
      return true;
    }
    if (what == "watermark") {
      m->watermarks.push_back(rec);
      return true;
    }
    for (int t = 0; t < 7; ++t) {
      if (what == kTables[t]) {
        m->tables[t].push_back(rec);
        return true;
      }
    }
  }
  *error = "unknown line '" + what + "'";
  return false;
}

void Append(Bytes* out, const Bytes& b) { out->insert(out->end(), b.begin(), b.end()); }

}  // namespace

// Clears the description first, then stops at the first bad line; after a failure the output holds
// whatever the earlier lines set.
bool ParseModel(const std::string& text, ModelDescription* out, std::string* error) {
  *out = ModelDescription();
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in a message matches the line in the
  // text.
  for (int n = 1; std::getline(in, line); ++n) {
    std::vector<std::string> words;
    std::string why;
    // A blank or comment line gives no words and must not reach ParseLine, which reads the first
    // one.
    if (!Words(line, &words, &why) || (!words.empty() && !ParseLine(words, out, &why))) {
      *error = "line " + std::to_string(n) + ": " + why;
      return false;
    }
  }
  // The model line may stand anywhere, so its absence shows only after the last line.
  if (out->model.empty()) {
    *error = "no model line";
    return false;
  }
  return true;
}

bool LoadModelFile(const std::string& path, ModelDescription* out, std::string* error) {
  // Binary mode leaves any carriage return at the line ends, where Words skips it as white space.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!ParseModel(text.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// Writes the counts as given, without comparing them with the records, so keeping the two in step
// is up to the caller. The counts come in the order A, B, C, user settings, user papers.
Bytes SettingsBlob(uint16_t version, const uint16_t counts[5], const std::vector<Bytes>& records) {
  Bytes out(cfg::kHeaderSize, 0);
  PutU16(out.data(), cfg::kVersion, version);
  const size_t at[5] = {cfg::kCountA, cfg::kCountB, cfg::kCountC, cfg::kUserSettings, cfg::kUserPapers};
  for (int i = 0; i < 5; ++i) PutU16(out.data(), at[i], counts[i]);
  for (const Bytes& r : records) Append(&out, r);
  return out;
}

Bytes TablesBlob(uint16_t version, uint16_t features, uint16_t value6, uint32_t value28,
                 const std::vector<Bytes> (&tables)[7]) {
  Bytes out(dat::kHeaderSize, 0);
  PutU16(out.data(), dat::kVersion, version);
  PutU16(out.data(), dat::kFeatures, features);
  PutU16(out.data(), dat::kValue6, value6);
  PutU32(out.data(), dat::kValue28, value28);
  for (int t = 0; t < 7; ++t) {
    // Each count takes 2 bytes in the header, so table 5 has its count 10 bytes after the first,
    // while the records follow the header table by table.
    PutU16(out.data(), dat::kCounts + 2 * static_cast<size_t>(t), static_cast<uint16_t>(tables[t].size()));
    for (const Bytes& r : tables[t]) Append(&out, r);
  }
  return out;
}

// The three numbers after the version are stored as given; none is derived from the records that
// follow.
Bytes WatermarkFile(uint32_t version, uint32_t fixed, uint32_t user, uint32_t room, const std::vector<Bytes>& records) {
  Bytes out(wat::kHeaderSize, 0);
  PutU32(out.data(), wat::kVersion, version);
  PutU32(out.data(), wat::kFixed, fixed);
  PutU32(out.data(), wat::kUser, user);
  PutU32(out.data(), wat::kRoom, room);
  for (const Bytes& r : records) Append(&out, r);
  return out;
}

// Settings come before papers, and the header receives only the version. The matching counts are
// those BuildSettingsBlob puts into the settings blob.
Bytes UserFile(uint16_t version, const std::vector<Bytes>& settings, const std::vector<Bytes>& papers) {
  Bytes out(ucf::kHeaderSize, 0);
  PutU16(out.data(), ucf::kVersion, version);
  for (const Bytes& r : settings) Append(&out, r);
  for (const Bytes& r : papers) Append(&out, r);
  return out;
}

Bytes BuildSettingsBlob(const ModelDescription& m) {
  const uint16_t counts[5] = {static_cast<uint16_t>(m.settings[0].size()), static_cast<uint16_t>(m.settings[1].size()),
                              static_cast<uint16_t>(m.settings[2].size()), m.user_settings, m.user_papers};
  std::vector<Bytes> records;
  // The groups are joined in the order A, B, C and only the counts mark their borders: with counts
  // 2, 3 and 1, group B starts at the third record.
  for (const auto& group : m.settings) records.insert(records.end(), group.begin(), group.end());
  return SettingsBlob(m.cfg_version, counts, records);
}

Bytes BuildTablesBlob(const ModelDescription& m) {
  return TablesBlob(m.dat_version, m.features, m.value6, m.value28, m.tables);
}

Bytes BuildUserFile(const ModelDescription& m) {
  // Both sections are filled to the numbers the description gives, the settings as all-zero
  // records, so the user file agrees with the counts in the settings blob.
  std::vector<Bytes> settings(m.user_settings, Bytes(setting::kSize, 0));
  std::vector<Bytes> papers;
  for (int j = 0; j < m.user_papers; ++j) {
    // A user paper has its own record size, but its id lies at the same offset as in a device
    // paper.
    Bytes p(ucf::kPaperSize, 0);
    PutI16(p.data(), paper::kId, static_cast<int16_t>(ucf::kFirstPaperId + j));
    PutI16(p.data(), ucf::kPaperValue52, -1);
    PutI16(p.data(), ucf::kPaperState, ucf::kStateNew);
    papers.push_back(p);
  }
  return UserFile(kVersion, settings, papers);
}

Bytes BuildWatermarkFile(const ModelDescription& m) {
  // All described watermarks count as fixed and the user count starts at 0.
  return WatermarkFile(kVersion, static_cast<uint32_t>(m.watermarks.size()), 0, m.watermark_room, m.watermarks);
}

}  // namespace modeldata
