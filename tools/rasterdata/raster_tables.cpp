#include "raster_tables.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace rasterdata {
namespace {

constexpr int kModelType = 3000;
constexpr int kColourType = 2000;
constexpr int kAny = -1;

struct Line {
  int number = 0;
  std::string kind;
  std::map<std::string, std::string> words;
};

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

class Parser {
 public:
  explicit Parser(std::string* error) : error_(error) {}

  bool Fail(const Line& l, const std::string& what) {
    *error_ = "line " + std::to_string(l.number) + ": " + what;
    return false;
  }

  // A number: decimal, 0x hex, negative, "*" for any, or bits b<n>+b<m>.
  bool Number(const Line& l, const std::string& key, const std::string& v, int* out) {
    if (v == "*") {
      *out = kAny;
      return true;
    }
    if (!v.empty() && v[0] == 'b') {
      int bits = 0;
      std::stringstream ss(v);
      std::string part;
      while (std::getline(ss, part, '+')) {
        char* end = nullptr;
        if (part.size() < 2 || part[0] != 'b') return Fail(l, "bad bit list for " + key);
        const long bit = std::strtol(part.c_str() + 1, &end, 10);
        if (*end || bit < 0 || bit > 15) return Fail(l, "bad bit list for " + key);
        bits |= 1 << bit;
      }
      *out = static_cast<int16_t>(bits);
      return true;
    }
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 0);
    if (v.empty() || *end || n < -32768 || n > 65535) return Fail(l, "bad number for " + key);
    *out = static_cast<int16_t>(n);
    return true;
  }

  bool Get(const Line& l, const std::string& key, int* out) {
    auto it = l.words.find(key);
    if (it == l.words.end()) return Fail(l, "missing " + key);
    return Number(l, key, it->second, out);
  }

  bool GetList(const Line& l, const std::string& key, std::vector<int>* out) {
    auto it = l.words.find(key);
    if (it == l.words.end()) return Fail(l, "missing " + key);
    std::stringstream ss(it->second);
    std::string part;
    out->clear();
    while (std::getline(ss, part, ',')) {
      int v = 0;
      if (!Number(l, key, part, &v)) return false;
      out->push_back(v);
    }
    return true;
  }

  bool Known(const Line& l, std::initializer_list<const char*> keys) {
    for (const auto& [k, v] : l.words) {
      if (k == "label") continue;
      if (std::find_if(keys.begin(), keys.end(), [&](const char* s) { return k == s; }) == keys.end()) {
        return Fail(l, "unknown key " + k);
      }
    }
    return true;
  }

  std::string* error_;
};

struct ModeRow {
  int words[8] = {};
};

struct Selector {
  std::vector<int> dest;
  std::vector<std::pair<int, std::vector<int>>> rows;
};

struct ValueList {
  int list = 0;  // -1 inline
  std::vector<int> media, papers;
  int default_value = 0;
  std::vector<std::pair<std::pair<int, int>, int>> set;
  int line = 0;
};

// The built-in key lists, as the library knows them.
const std::vector<int> kBuiltInMedia01 = {0, 1, 2, 23, 5, 4, 3, 6};
const std::vector<int> kBuiltInMedia2 = {0, 1, 2, 15, 23, 5, 4, 3, 6, 14, 18};
const std::vector<int> kBuiltInPapers0 = {5,   1,   9,   11,  13,  7,   266, 270, 269, 260, 267, 268, 278, 279,
                                          263, 264, 20,  31,  27,  271, 274, 275, 276, 277, 272, 273, 256};
const std::vector<int> kBuiltInPapers1 = {5,   1,   258, 8,   9,   11,  12,  13,  7,   266, 262, 270, 269, 260, 267, 268,
                                          278, 279, 263, 264, 20,  31,  27,  271, 274, 275, 276, 277, 272, 273, 256};
const std::vector<int> kBuiltInPapers2 = {5,   1,   258, 8,   9,   11,  12,  13,  7,   266, 262, 270,
                                          269, 260, 267, 268, 278, 279, 263, 264, 20,  31,  27,  271,
                                          274, 275, 276, 277, 272, 273, 280, 281, 282, 256};

int Position(const std::vector<int>& list, int v) {
  auto it = std::find(list.begin(), list.end(), v);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

Bytes Words(const std::vector<int>& words) {
  Bytes b;
  for (int w : words) {
    b.push_back(static_cast<uint8_t>(w & 0xFF));
    b.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  return b;
}

bool BuildRasterTables(const std::string& text, ResourceMap* out, std::string* error) {
  Parser p(error);
  std::vector<Line> lines;
  {
    std::stringstream ss(text);
    std::string raw;
    int n = 0;
    while (std::getline(ss, raw)) {
      ++n;
      const size_t hash = raw.find('#');
      if (hash != std::string::npos) raw.resize(hash);
      const auto tokens = Tokens(raw);
      if (tokens.empty()) continue;
      Line l;
      l.number = n;
      l.kind = tokens[0];
      for (size_t i = 1; i < tokens.size(); ++i) {
        const size_t eq = tokens[i].find('=');
        if (eq == std::string::npos || eq == 0) return p.Fail(l, "expected key=value: " + tokens[i]);
        if (!l.words.emplace(tokens[i].substr(0, eq), tokens[i].substr(eq + 1)).second) {
          return p.Fail(l, "key given twice: " + tokens[i].substr(0, eq));
        }
      }
      lines.push_back(l);
    }
  }

  int family = 0, feed_step = 0;
  bool have_family = false, have_feed = false, have_setup = false, have_matrix = false;
  std::vector<std::pair<int, int>> top_skip, resolutions;
  std::vector<std::vector<int>> direct[2];  // grey, colour
  int columns = 0;
  std::map<std::pair<int, int>, std::vector<int>> matrix_rows;  // (s, res) -> modes
  std::map<int, ModeRow> modes[2];
  std::map<int, ValueList> lists;
  std::map<int, Selector> selectors;
  int setup[5] = {};

  auto kind_of = [&](const Line& l, int* kind) {
    auto it = l.words.find("kind");
    if (it == l.words.end() || (it->second != "grey" && it->second != "colour")) {
      return p.Fail(l, "kind must be grey or colour");
    }
    *kind = it->second == "grey" ? 0 : 1;
    return true;
  };

  for (const Line& l : lines) {
    if (l.kind == "family") {
      if (!p.Known(l, {"value"}) || !p.Get(l, "value", &family)) return false;
      have_family = true;
    } else if (l.kind == "feedstep") {
      if (!p.Known(l, {"value"}) || !p.Get(l, "value", &feed_step)) return false;
      have_feed = true;
    } else if (l.kind == "topskip") {
      int paper, value;
      if (!p.Known(l, {"paper", "value"}) || !p.Get(l, "paper", &paper) || !p.Get(l, "value", &value)) return false;
      top_skip.push_back({paper, value});
    } else if (l.kind == "direct") {
      int kind, v[7];
      const char* keys[7] = {"media", "x", "y", "o0", "o1", "bits", "mode"};
      if (!p.Known(l, {"kind", "media", "x", "y", "o0", "o1", "bits", "mode"}) || !kind_of(l, &kind)) return false;
      for (int i = 0; i < 7; ++i) {
        if (!p.Get(l, keys[i], &v[i])) return false;
      }
      direct[kind].push_back(std::vector<int>(v, v + 7));
    } else if (l.kind == "resolution") {
      int x, y;
      if (!p.Known(l, {"x", "y"}) || !p.Get(l, "x", &x) || !p.Get(l, "y", &y)) return false;
      resolutions.push_back({x, y});
    } else if (l.kind == "matrix") {
      if (!p.Known(l, {"columns"}) || !p.Get(l, "columns", &columns)) return false;
      if (columns <= 0) return p.Fail(l, "columns must be positive");
      have_matrix = true;
    } else if (l.kind == "matrixrow") {
      int s, res;
      std::vector<int> m;
      if (!p.Known(l, {"s", "res", "modes"}) || !p.Get(l, "s", &s) || !p.Get(l, "res", &res) ||
          !p.GetList(l, "modes", &m)) {
        return false;
      }
      if (s < 0 || s > 2) return p.Fail(l, "s must be 0, 1 or 2");
      if (!matrix_rows.emplace(std::pair{s, res}, m).second) return p.Fail(l, "matrix row given twice");
    } else if (l.kind == "mode") {
      int kind, number;
      if (!p.Known(l, {"kind", "number", "w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"}) || !kind_of(l, &kind) ||
          !p.Get(l, "number", &number)) {
        return false;
      }
      if (number < 1) return p.Fail(l, "mode numbers start at 1");
      ModeRow row;
      for (int i = 0; i < 8; ++i) {
        const std::string key = "w" + std::to_string(i);
        if (l.words.count(key) && !p.Get(l, key, &row.words[i])) return false;
      }
      if (!modes[kind].emplace(number, row).second) return p.Fail(l, "mode given twice");
    } else if (l.kind == "valuelist") {
      ValueList v;
      v.line = l.number;
      int table;
      if (!p.Known(l, {"table", "list", "media", "papers", "default", "set"}) || !p.Get(l, "table", &table) ||
          !p.Get(l, "default", &v.default_value)) {
        return false;
      }
      if (table != 10005 && table != 10006) return p.Fail(l, "value lists are tables 10005 and 10006");
      auto list = l.words.find("list");
      if (list == l.words.end()) return p.Fail(l, "missing list");
      if (list->second == "inline") {
        v.list = -1;
        if (!p.GetList(l, "media", &v.media) || !p.GetList(l, "papers", &v.papers)) return false;
        if (v.media.empty() || v.papers.empty()) return p.Fail(l, "empty inline list");
      } else if (!p.Number(l, "list", list->second, &v.list) || v.list < 0 || v.list > 2) {
        return p.Fail(l, "list must be 0, 1, 2 or inline");
      } else {
        v.media = v.list == 2 ? kBuiltInMedia2 : kBuiltInMedia01;
        v.papers = v.list == 0 ? kBuiltInPapers0 : (v.list == 1 ? kBuiltInPapers1 : kBuiltInPapers2);
      }
      if (l.words.count("set")) {
        std::stringstream ss(l.words.at("set"));
        std::string part;
        while (std::getline(ss, part, ',')) {
          int m, pp, value;
          char slash, colon;
          std::stringstream ps(part);
          if (!(ps >> m >> slash >> pp >> colon >> value) || slash != '/' || colon != ':') {
            return p.Fail(l, "set entries are media/paper:value");
          }
          if (Position(v.media, m) < 0 || Position(v.papers, pp) < 0) {
            return p.Fail(l, "set names a media or paper outside the lists: " + part);
          }
          v.set.push_back({{m, pp}, value});
        }
      }
      if (!lists.emplace(table, v).second) return p.Fail(l, "value list given twice");
    } else if (l.kind == "selector") {
      int table, key;
      std::vector<int> dest, values;
      if (!p.Known(l, {"table", "dest", "key", "values"}) || !p.Get(l, "table", &table) ||
          !p.GetList(l, "dest", &dest) || !p.Get(l, "key", &key) || !p.GetList(l, "values", &values)) {
        return false;
      }
      if (table < 10009 || table > 10011) return p.Fail(l, "selector tables are 10009, 10010 and 10011");
      const size_t capacity = table == 10011 ? 2 : 16;
      if (dest.size() > capacity || values.size() != dest.size()) return p.Fail(l, "one value per destination");
      for (int d : dest) {
        if (d < 0 || static_cast<size_t>(d) >= capacity) return p.Fail(l, "destination outside the values");
      }
      Selector& s = selectors[table];
      if (!s.rows.empty() && s.dest != dest) return p.Fail(l, "every row of a selector table has the same dest");
      s.dest = dest;
      s.rows.push_back({key, values});
    } else if (l.kind == "setup") {
      const char* keys[5] = {"A", "B", "C", "D", "E"};
      if (!p.Known(l, {"A", "B", "C", "D", "E"})) return false;
      for (int i = 0; i < 5; ++i) {
        if (!p.Get(l, keys[i], &setup[i])) return false;
      }
      have_setup = true;
    } else {
      return p.Fail(l, "unknown record " + l.kind);
    }
  }
  Line none;
  if (!have_family) return p.Fail(none, "no family");
  if (!have_setup) return p.Fail(none, "no setup");

  ResourceMap& res = *out;
  res[{kModelType, 10004}] = Words({family});
  if (have_feed) res[{kModelType, 10013}] = Words({feed_step});
  if (!top_skip.empty()) {
    std::vector<int> w = {static_cast<int>(top_skip.size())};
    for (auto [paper, v] : top_skip) w.push_back(paper), w.push_back(v);
    res[{kModelType, 10012}] = Words(w);
  }
  for (int kind = 0; kind < 2; ++kind) {
    if (direct[kind].empty()) continue;
    std::vector<int> w = {static_cast<int>(direct[kind].size()), 7};
    for (const auto& row : direct[kind]) w.insert(w.end(), row.begin(), row.end());
    res[{kModelType, kind == 0 ? 10007 : 10008}] = Words(w);
  }
  if (!resolutions.empty()) {
    std::vector<int> w = {static_cast<int>(resolutions.size())};
    for (auto [x, y] : resolutions) w.push_back(x), w.push_back(y);
    res[{kModelType, 10003}] = Words(w);
  }
  if (have_matrix) {
    const int rows = static_cast<int>(resolutions.size());
    std::vector<int> w = {0, rows, columns};
    for (int s = 0; s < 3; ++s) {
      for (int r = 0; r < rows; ++r) {
        auto it = matrix_rows.find({s, r});
        if (it == matrix_rows.end()) return p.Fail(none, "matrix row s=" + std::to_string(s) + " res=" + std::to_string(r) + " missing");
        if (static_cast<int>(it->second.size()) != columns) return p.Fail(none, "matrix row with the wrong column count");
        w.insert(w.end(), it->second.begin(), it->second.end());
      }
    }
    if (matrix_rows.size() != static_cast<size_t>(3 * rows)) return p.Fail(none, "matrix row beyond the resolutions");
    res[{kModelType, 10001}] = Words(w);
  }
  {
    int group = 0;
    for (const auto& m : modes) {
      for (const auto& [n, row] : m) group = std::max(group, n);
    }
    if (group == 0) return p.Fail(none, "no modes");
    std::vector<int> w = {0, group, 8};
    for (int kind = 0; kind < 2; ++kind) {
      for (int n = 1; n <= group; ++n) {
        auto it = modes[kind].find(n);
        for (int i = 0; i < 8; ++i) w.push_back(it == modes[kind].end() ? 0 : it->second.words[i]);
      }
    }
    res[{kModelType, 10002}] = Words(w);
  }
  for (const auto& [table, v] : lists) {
    std::vector<int> w = {v.list};
    if (v.list == -1) {
      w.push_back(static_cast<int>(v.media.size()));
      w.insert(w.end(), v.media.begin(), v.media.end());
      w.push_back(static_cast<int>(v.papers.size()));
      w.insert(w.end(), v.papers.begin(), v.papers.end());
    }
    std::vector<int> values(v.media.size() * v.papers.size(), v.default_value);
    for (const auto& [mp, value] : v.set) {
      values[Position(v.media, mp.first) + v.media.size() * Position(v.papers, mp.second)] = value;
    }
    w.insert(w.end(), values.begin(), values.end());
    res[{kModelType, table}] = Words(w);
  }
  for (const auto& [table, s] : selectors) {
    std::vector<int> w = {static_cast<int>(s.dest.size())};
    w.insert(w.end(), s.dest.begin(), s.dest.end());
    w.push_back(static_cast<int>(s.rows.size()));
    for (const auto& row : s.rows) w.push_back(row.first);
    for (const auto& row : s.rows) w.insert(w.end(), row.second.begin(), row.second.end());
    res[{kModelType, table}] = Words(w);
  }
  res[{kColourType, 2001}] = Words({5, setup[0], setup[1], setup[2], setup[3], setup[4]});
  return true;
}

bool LoadRasterFile(const std::string& path, ResourceMap* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (!BuildRasterTables(ss.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

std::string ResourceFileName(int type, int id) {
  return "raster_" + std::to_string(type) + "_" + std::to_string(id) + ".bin";
}

std::string RasterScript(const ResourceMap& resources, const std::string& source_name) {
  std::string s = "// Raster-output resources of the sample model, generated by make_raster_data\n";
  s += "// from " + source_name + " and the colour resources; do not edit.\n";
  for (const auto& [key, bytes] : resources) {
    s += std::to_string(key.second) + " " + std::to_string(key.first) + " \"" +
         ResourceFileName(key.first, key.second) + "\"\n";
  }
  return s;
}

}  // namespace rasterdata
