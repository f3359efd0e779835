// REGEDIT4 text: a "REGEDIT4" line, then per key a "[ROOT\path]" line and
// one line per value:
//   "name"="text"          REG_SZ (backslash and quote escaped with '\')
//   @="text"               the default value
//   "name"=dword:0000000a  REG_DWORD
//   "name"=hex:01,02       REG_BINARY
//   "name"=hex(7):61,00    any other type, or data the forms above cannot hold
// Long hex lists continue on the next line after a trailing backslash.
#include "registry_store.h"

#include <cstdio>

namespace platform::registry {

// Keeps the registry as a tree and turns it into text and back. Format walks the roots depth first
// through FormatKey and FormatValue. Parse first joins continued lines, then lets a key line
// choose the current key and a value line fill it through ParseData. FormatValue and ParseData
// mirror each other, so a change to one form of data needs the matching change on the other side.
// Names are compared in ASCII lower case, which also sets the order of keys and values. Nothing
// here takes a lock, so threads sharing a tree must be kept apart by the caller.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Looks one level down only: the whole string is one map key, so a path such as "A\B" is not split
// here.
Key* Key::Find(const std::string& child) const {
  auto it = subkeys.find(Lower(child));
  return it == subkeys.end() ? nullptr : it->second.get();
}

// The caller sets *created to false beforehand, since it is written only when the key is new. An
// existing key keeps its first spelling. Keys are held by unique_ptr, so the returned pointer
// stays good when siblings are added.
Key* Key::FindOrAdd(const std::string& child, bool* created) {
  auto& slot = subkeys[Lower(child)];
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = child;
    if (created != nullptr) *created = true;
  }
  return slot.get();
}

// The result points into the values vector, so adding or removing a value can leave it dangling.
Value* Key::FindValue(const std::string& value_name) {
  std::string lower = Lower(value_name);
  for (auto& v : values) {
    if (Lower(v.name) == lower) return &v;
  }
  return nullptr;
}

// Does not look for a duplicate, so call FindValue first, as Parse does. With "A" and "C" present,
// "b" passes "a", stops at "c" and lands between them.
Value* Key::AddValue(const std::string& value_name) {
  std::string lower = Lower(value_name);
  auto at = values.begin();
  while (at != values.end() && Lower(at->name) < lower) ++at;
  at = values.insert(at, Value{value_name, REG_NONE, {}});
  return &*at;
}

Tree::Tree() {
  for (int i = 0; i < kRootCount; ++i) roots[i].name = kRootNames[i];
}

namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// True when the data is a string the quoted form can carry exactly.
bool IsPlainString(const Value& v) {
  // The final zero is required because ParseData adds one back; a REG_SZ without it goes out as
  // hex(1) instead.
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i) {
    BYTE b = v.data[i];
    // A line break inside the quotes would be taken by Parse as the end of the line.
    if (b == 0 || b == '\r' || b == '\n') return false;
  }
  return true;
}

void FormatValue(const Value& v, std::string* out) {
  std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
  char buf[32];
  if (IsPlainString(v)) {
    line += Quote(std::string(v.data.begin(), v.data.end() - 1));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    // The lowest byte comes first: 0a 00 00 00 gives 0000000a. The top byte is widened before its
    // shift because 0x80 or more, shifted by 24, does not fit an int.
    DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    line += buf;
  } else {
    if (v.type == REG_BINARY) {
      line += "hex:";
    } else {
      std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
      line += buf;
    }
    for (size_t i = 0; i < v.data.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
      line += buf;
      if (i + 1 < v.data.size()) {
        line += ',';
        // The break comes after the comma and only when more bytes follow, so 48 bytes are broken
        // once, after the 24th. Parse drops the backslash and the indent again.
        if ((i + 1) % 24 == 0) line += "\\\r\n  ";
      }
    }
  }
  *out += line + "\r\n";
}

void FormatKey(const Key& key, const std::string& path, bool is_root, std::string* out) {
  // An empty key below a root still gets its line, or it would be lost on reading; an empty root
  // needs none, as every Tree has it.
  if (!is_root || !key.values.empty()) {
    *out += "[" + path + "]\r\n";
    for (const auto& v : key.values) FormatValue(v, out);
    *out += "\r\n";
  }
  for (const auto& [lower, child] : key.subkeys) FormatKey(*child, path + "\\" + child->name, false, out);
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Reads a quoted string starting at s[*pos] == '"'; leaves *pos after it.
bool ReadQuoted(const std::string& s, size_t* pos, std::string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      // Whatever follows a backslash is taken as it is: \" gives a quote, and \n gives a plain n.
      if (i + 1 >= s.size()) return false;
      *out += s[++i];
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += c;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadHexNumber(const std::string& s, DWORD* out) {
  // Eight digits fill the 32 bits of a DWORD, so the shift below never pushes a digit out.
  if (s.empty() || s.size() > 8) return false;
  DWORD v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *out = v;
  return true;
}

bool ReadHexBytes(const std::string& s, std::vector<BYTE>* out) {
  out->clear();
  std::string t = Trim(s);
  // An empty list is valid and means data of zero length.
  if (t.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t comma = t.find(',', start);
    std::string item = Trim(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    DWORD b;
    // ReadHexNumber refuses an empty item, so "01,,02" and a trailing comma both fail. At most two
    // digits means the cast to a byte loses nothing.
    if (item.size() > 2 || !ReadHexNumber(item, &b)) return false;
    out->push_back(static_cast<BYTE>(b));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool ParseData(const std::string& text, Value* v) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '"') {
    size_t pos = 0;
    std::string s;
    if (!ReadQuoted(t, &pos, &s) || !Trim(t.substr(pos)).empty()) return false;
    v->type = REG_SZ;
    v->data.assign(s.begin(), s.end());
    v->data.push_back(0);
    return true;
  }
  // Lower keeps the length, so prefixes are tested here in any case while the offsets are applied
  // to t.
  std::string lower = Lower(t);
  if (lower.rfind("dword:", 0) == 0) {
    DWORD d;
    if (!ReadHexNumber(t.substr(6), &d)) return false;
    v->type = REG_DWORD;
    v->data = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16),
               static_cast<BYTE>(d >> 24)};
    return true;
  }
  if (lower.rfind("hex:", 0) == 0) {
    v->type = REG_BINARY;
    return ReadHexBytes(t.substr(4), &v->data);
  }
  if (lower.rfind("hex(", 0) == 0) {
    // In "hex(7):61,00" close is 5, so the type is the one character at 4 and the bytes start at
    // 7.
    size_t close = t.find("):");
    DWORD type;
    if (close == std::string::npos || !ReadHexNumber(t.substr(4, close - 4), &type)) return false;
    v->type = type;
    return ReadHexBytes(t.substr(close + 2), &v->data);
  }
  return false;
}

}  // namespace

std::string Format(const Tree& tree) {
  std::string out = "REGEDIT4\r\n\r\n";
  for (int i = 0; i < kRootCount; ++i) FormatKey(tree.roots[i], kRootNames[i], true, &out);
  return out;
}

bool Parse(const std::string& text, Tree* tree, std::string* error) {
  // Split into logical lines: CR LF or LF ends a line, a trailing backslash
  // (hex lists only) joins the next one.
  std::vector<std::pair<int, std::string>> lines;
  {
    std::string pending;
    int first = 0, number = 0;
    bool open = false;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string cur = text.substr(start, end - start);
      // Must come before the test for a trailing backslash, which looks at the last character.
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      ++number;
      if (!open) {
        first = number;
        pending.clear();
      }
      // The indent of a continuation is dropped, so "hex:01,\" and "  02" join to "hex:01,02". The
      // number kept in first lets an error name the line where the value began.
      pending += open ? Trim(cur) : cur;
      open = !pending.empty() && pending.back() == '\\';
      if (open) {
        pending.pop_back();
      } else {
        lines.emplace_back(first, pending);
      }
      start = end + 1;
    }
    if (open) lines.emplace_back(first, pending);
  }

  // Everything is built in this local tree, so a failure part of the way leaves *tree as it was.
  Tree parsed;
  Key* current = nullptr;
  bool seen_header = false;
  auto fail = [&](int line, const char* what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  for (const auto& [number, raw] : lines) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (!seen_header) {
      if (line != "REGEDIT4") return fail(number, "the file does not start with REGEDIT4");
      seen_header = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) return fail(number, "a key line must be [path]");
      std::string path = line.substr(1, line.size() - 2);
      size_t slash = path.find('\\');
      std::string root = Lower(path.substr(0, slash));
      // Cleared so that an unknown root is noticed below instead of the previous key staying
      // current.
      current = nullptr;
      for (int i = 0; i < kRootCount; ++i) {
        if (root == Lower(kRootNames[i])) current = &parsed.roots[i];
      }
      if (current == nullptr) return fail(number, "unknown root key");
      // For "HKEY_USERS\A\B" slash is 10 and next is 12, so A is added first and then B below it.
      // Parents without a line of their own are created on the way.
      while (slash != std::string::npos) {
        size_t next = path.find('\\', slash + 1);
        std::string part = path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        if (part.empty()) return fail(number, "empty key name in path");
        current = current->FindOrAdd(part, nullptr);
        slash = next;
      }
      continue;
    }
    if (current == nullptr) return fail(number, "a value before the first key");
    Value v;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, &pos, &v.name)) {
      return fail(number, "bad value name");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail(number, "expected '=' after the value name");
    if (!ParseData(line.substr(pos + 1), &v)) return fail(number, "unreadable value data");
    // A repeated name, compared without case, is overwritten: the last line wins, spelling
    // included. Its place in the order still holds because the lower-case names are equal.
    Value* slot = current->FindValue(v.name);
    if (slot == nullptr) slot = current->AddValue(v.name);
    *slot = std::move(v);
  }
  // Replaces the old contents rather than merging, so pointers to earlier subkeys and values are
  // dead afterwards.
  for (int i = 0; i < kRootCount; ++i) tree->roots[i] = std::move(parsed.roots[i]);
  return true;
}

}  // namespace platform::registry
