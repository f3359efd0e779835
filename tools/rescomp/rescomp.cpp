// A subset of the resource-script language: string tables, resources from
// files, and inline data blocks. See README.md.
#include "rescomp.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace rescomp {
namespace {

using platform::resources::Resource;
using platform::resources::ResourceId;

// BEGIN and END arrive as Word; the Compiler treats them like Open and Close in IsOpen and
// IsClose.
enum class Tok { End, Word, Number, String, Comma, Open, Close };

// The Lexer overwrites the token on each call, so a parser copies what it still needs before
// advancing, as StringTable does with the id.
struct Token {
  Tok kind = Tok::End;
  std::string text;     // words and strings (strings with escapes resolved)
  uint32_t value = 0;   // numbers
  // An L or l after the number; InlineData then writes 4 bytes instead of 2.
  bool long_suffix = false;
  int line = 0;
};

// Hands out one token at a time from a script it only refers to, so that string must outlive it.
// SkipSpace returns nothing: it leaves its message in error_ and jumps to the end of the text, and
// Next then reports that message on this call and on later ones.
class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  // False with `error` set on text that is no token.
  bool Next(Token* t, std::string* error) {
    SkipSpace();
    // Taken after the skipped space, so it is the line on which the token begins; for an
    // unterminated comment it is the line on which the comment opens.
    t->line = line_;
    t->text.clear();
    t->value = 0;
    t->long_suffix = false;
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    if (pos_ >= s_.size()) {
      t->kind = Tok::End;
      return true;
    }
    char c = s_[pos_];
    if (c == ',') return Single(t, Tok::Comma);
    if (c == '{') return Single(t, Tok::Open);
    if (c == '}') return Single(t, Tok::Close);
    if (c == '"') return ReadString(t, error);
    // A minus belongs to a number only with a digit directly after it; in "- 5" it is an
    // unexpected character.
    if (IsDigit(c) || (c == '-' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1]))) return ReadNumber(t, error);
    if (IsWordStart(c)) {
      size_t b = pos_;
      while (pos_ < s_.size() && IsWordChar(s_[pos_])) ++pos_;
      t->kind = Tok::Word;
      t->text = s_.substr(b, pos_ - b);
      return true;
    }
    *error = "unexpected character '" + std::string(1, c) + "'";
    return false;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

  bool Single(Token* t, Tok k) {
    t->kind = k;
    ++pos_;
    return true;
  }

  // Passes blanks and comments while keeping line_ and at_line_start_ current. The flag stays true
  // through leading blanks, so an indented # still counts as a preprocessor line, whereas a #
  // after a token on the same line is left for Next to refuse.
  void SkipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        at_line_start_ = true;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        size_t close = s_.find("*/", pos_ + 2);
        if (close == std::string::npos) {
          error_ = "unterminated comment";
          pos_ = s_.size();
          return;
        }
        // The jump to the comment's end bypasses the newline branch above, so its newlines are
        // counted here.
        for (size_t i = pos_; i < close; ++i) line_ += s_[i] == '\n';
        pos_ = close + 2;
      } else if (c == '#' && at_line_start_) {
        error_ = "preprocessor lines are not supported";
        pos_ = s_.size();
        return;
      } else {
        at_line_start_ = false;
        return;
      }
    }
  }

  bool ReadNumber(Token* t, std::string* error) {
    bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    uint64_t v = 0;
    int base = 10;
    // The prefix is looked for after the sign, so -0x10 is -16. A prefix without digits is caught
    // by the digit count below.
    if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
      base = 16;
      pos_ += 2;
    }
    size_t digits = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      int d = IsDigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                   : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      // Checked after each digit: v was at most 0xFFFFFFFF before it, so the 64-bit product above
      // cannot overflow.
      if (v > 0xFFFFFFFFull) {
        *error = "number too large";
        return false;
      }
      ++pos_;
      ++digits;
    }
    if (digits == 0) {
      *error = "bad number";
      return false;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'L' || s_[pos_] == 'l')) {
      t->long_suffix = true;
      ++pos_;
    }
    // Refuses a word character glued to the number, as in 12ab or 5LL, instead of splitting the
    // text into two tokens.
    if (pos_ < s_.size() && IsWordChar(s_[pos_])) {
      *error = "bad number";
      return false;
    }
    t->kind = Tok::Number;
    // A negative number is kept as its 32-bit two's complement, so -1 becomes 0xFFFFFFFF; the
    // range check in InlineData relies on this.
    t->value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
    return true;
  }

  // The result is a run of bytes, not checked as UTF-8 here: "\xE9" is fine in a data block, but
  // ToUtf16 refuses it in a string table. A string has to close on the line it opens on.
  bool ReadString(Token* t, std::string* error) {
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') {
        *error = "unterminated string";
        return false;
      }
      char c = s_[pos_++];
      if (c == '"') {
        if (pos_ < s_.size() && s_[pos_] == '"') {  // "" is a quote
          out += '"';
          ++pos_;
          continue;
        }
        break;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) {
        *error = "unterminated string";
        return false;
      }
      char e = s_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        // The escape ends after this one digit: \012 gives a zero byte and then the characters 1
        // and 2.
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
          // Takes at most two digits, so \x414 is the byte 0x41 followed by the character 4.
          // Setting bit 0x20 folds A-F onto a-f.
          int v = 0, n = 0;
          while (n < 2 && pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
            char h = s_[pos_++];
            v = v * 16 + (IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            ++n;
          }
          if (n == 0) {
            *error = "\\x needs hex digits";
            return false;
          }
          out += static_cast<char>(v);
          break;
        }
        default:
          *error = std::string("unknown escape \\") + e;
          return false;
      }
    }
    t->kind = Tok::String;
    t->text = out;
    return true;
  }

  const std::string& s_;
  size_t pos_ = 0;
  int line_ = 1;
  bool at_line_start_ = true;
  std::string error_;
};

// Words that may follow a type or STRINGTABLE and mean nothing here.
const std::set<std::string> kMemoryOptions = {"DISCARDABLE", "MOVEABLE", "FIXED", "PURE", "IMPURE", "PRELOAD",
                                              "LOADONCALL", "SHARED", "NONSHARED"};
// Statements of the full language this compiler does not take.
const std::set<std::string> kUnsupported = {"DIALOG",      "DIALOGEX", "MENU",         "MENUEX",   "ICON",
                                            "CURSOR",      "ACCELERATORS", "VERSIONINFO", "FONT", "MESSAGETABLE",
                                            "HTML",        "TEXTINCLUDE", "LANGUAGE",   "CHARACTERISTICS", "VERSION"};

// Folds ASCII letters only, whatever the locale. The keyword sets hold upper-case words, so
// look-ups pass through here and keywords match in either case.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// UTF-8 to UTF-16; false on a malformed sequence.
bool ToUtf16(const std::string& s, std::vector<uint16_t>* out) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // The last continuation byte would stand at i + extra, so a sequence cut off by the end of the
    // string is refused before the loop reads past it.
    if (i + static_cast<size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    i += 1 + static_cast<size_t>(extra);
    if (cp >= 0x10000) {
      // A code point above 0xFFFF takes a surrogate pair: U+1F600 leaves 0xF600 here, whose upper
      // ten bits give 0xD83D and lower ten 0xDE00.
      cp -= 0x10000;
      out->push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<uint16_t>(cp));
    }
  }
  return true;
}

// Recursive-descent parser with tok_ as its current token. StringTable, Resource_, ReadId and
// InlineData start on their first token and, on success, leave tok_ on the one after their last.
// String tables gather in blocks_ and other resources in others_ until Parse joins them.
class Compiler {
 public:
  Compiler(const std::string& script, const std::string& source, const std::string& base_dir,
           const FileReader& reader, Result* result)
      : lex_(script), source_(source), base_(base_dir), reader_(reader), result_(result) {}

  bool Run(std::string* error) {
    bool ok = Parse();
    // line_ follows the latest token read, so a method that has read ahead sets it back before it
    // fails.
    if (!ok) *error = source_ + ":" + std::to_string(line_) + ": " + error_;
    return ok;
  }

 private:
  // Returns false so that a caller can fail in one statement. The first message wins if a second
  // failure is reported on the way out.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  bool Advance() {
    std::string e;
    if (!lex_.Next(&tok_, &e)) {
      // Set on failure too, so that the lexer's message carries the line of the offending text.
      line_ = tok_.line;
      return Fail(e);
    }
    line_ = tok_.line;
    return true;
  }

  bool IsOpen() const { return tok_.kind == Tok::Open || (tok_.kind == Tok::Word && Upper(tok_.text) == "BEGIN"); }
  bool IsClose() const { return tok_.kind == Tok::Close || (tok_.kind == Tok::Word && Upper(tok_.text) == "END"); }

  bool SkipOptions() {
    while (tok_.kind == Tok::Word && kMemoryOptions.count(Upper(tok_.text))) {
      if (!Advance()) return false;
    }
    return true;
  }

  bool Parse() {
    if (!Advance()) return false;
    while (tok_.kind != Tok::End) {
      if (tok_.kind == Tok::Word && Upper(tok_.text) == "STRINGTABLE") {
        if (!StringTable()) return false;
      } else if (!Resource_()) {
        return false;
      }
    }
    // String tables, block by block, then the rest in the script's order.
    std::vector<Resource> all;
    // The map gives the blocks in ascending order, whatever the script's order. Each of the 16
    // slots is written as a 16-bit length in UTF-16 units and then the units, low byte first; an
    // absent string is a bare zero length. With only "Hi" in slot 1 the data is 00 00, then 02 00
    // 48 00 69 00, then fourteen zero lengths.
    for (const auto& [block, strings] : blocks_) {
      Resource r;
      r.type = ResourceId::Number(6);  // RT_STRING
      r.name = ResourceId::Number(static_cast<uint16_t>(block));
      for (int i = 0; i < 16; ++i) {
        auto it = strings.find(i);
        std::vector<uint16_t> units;
        if (it != strings.end()) units = it->second;
        r.data.push_back(static_cast<uint8_t>(units.size()));
        r.data.push_back(static_cast<uint8_t>(units.size() >> 8));
        for (uint16_t u : units) {
          r.data.push_back(static_cast<uint8_t>(u));
          r.data.push_back(static_cast<uint8_t>(u >> 8));
        }
      }
      all.push_back(std::move(r));
    }
    for (auto& r : others_) all.push_back(std::move(r));
    // Reached only on success, whereas files_read grows during parsing.
    result_->resources = std::move(all);
    return true;
  }

  // Several tables may fill the same block, since blocks_ lasts for the whole script; an id must
  // therefore be unique across all of them.
  bool StringTable() {
    if (!Advance() || !SkipOptions()) return false;
    if (!IsOpen()) return Fail("STRINGTABLE needs BEGIN or {");
    if (!Advance()) return false;
    while (!IsClose()) {
      if (tok_.kind == Tok::End) return Fail("STRINGTABLE without END");
      if (tok_.kind != Tok::Number || tok_.value > 0xFFFF) return Fail("a string id (0..65535) was expected");
      uint32_t id = tok_.value;
      if (!Advance()) return false;
      // The comma between id and text may be left out.
      if (tok_.kind == Tok::Comma && !Advance()) return false;
      if (tok_.kind != Tok::String) return Fail("string " + std::to_string(id) + " needs its text in quotes");
      std::vector<uint16_t> units;
      if (!ToUtf16(tok_.text, &units)) return Fail("string " + std::to_string(id) + " is not UTF-8");
      // An empty string would be stored exactly like a missing one, as a zero length.
      if (units.empty()) return Fail("string " + std::to_string(id) + " is empty");
      // The limit comes from the 16-bit length field and counts UTF-16 units, not bytes.
      if (units.size() > 0xFFFF) return Fail("string " + std::to_string(id) + " is too long");
      // Sixteen ids share a block, and blocks count from 1: id 17 goes to block 2, slot 1, and id
      // 65535 to block 4096, slot 15. emplace leaves an existing entry alone and returns false,
      // which reveals the duplicate.
      auto& block = blocks_[(id >> 4) + 1];
      if (!block.emplace(static_cast<int>(id & 15), units).second)
        return Fail("string " + std::to_string(id) + " is defined twice");
      if (!Advance()) return false;
    }
    return Advance();
  }

  // A negative number arrives as a large 32-bit value, so the upper limit refuses it as well.
  bool ReadId(ResourceId* id, const char* what) {
    if (tok_.kind == Tok::Number) {
      if (tok_.value == 0 || tok_.value > 0xFFFF) return Fail(std::string(what) + " must be 1..65535");
      *id = ResourceId::Number(static_cast<uint16_t>(tok_.value));
      return Advance();
    }
    if (tok_.kind == Tok::Word) {
      *id = ResourceId::Name(tok_.text);
      return Advance();
    }
    return Fail(std::string("a ") + what + " (number or name) was expected");
  }

  // Reads the id, the type, any memory options and then a file name or a data block. The resource
  // joins others_ only once the duplicate check has passed.
  bool Resource_() {
    Resource r;
    if (!ReadId(&r.name, "resource id")) return false;
    if (tok_.kind == Tok::Word) {
      std::string word = Upper(tok_.text);
      // Only the word is refused. The same type given as a number goes through ReadId, and its
      // data is stored as supplied.
      if (kUnsupported.count(word)) return Fail(word + " resources are not supported; give the type as a number");
      // Without this test ReadId would accept these words as the name of a type.
      if (word == "STRINGTABLE" || word == "BEGIN" || word == "END") return Fail("a resource type was expected");
    }
    bool bitmap = false;
    if (tok_.kind == Tok::Word && Upper(tok_.text) == "RCDATA") {
      r.type = ResourceId::Number(10);
      if (!Advance()) return false;
    } else if (tok_.kind == Tok::Word && Upper(tok_.text) == "BITMAP") {
      r.type = ResourceId::Number(2);
      // Only the word BITMAP asks for the file header to be cut off; type 2 written as a number
      // keeps the file's bytes unchanged.
      bitmap = true;
      if (!Advance()) return false;
    } else if (!ReadId(&r.type, "resource type")) {
      return false;
    }
    if (!SkipOptions()) return false;
    // Reading past the data moves line_ to the next token, often on a later line, so the failures
    // below restore this one.
    const int line = line_;
    if (tok_.kind == Tok::String) {
      std::string path = tok_.text;
      if (!Advance()) return false;
      // With base "res", "logo.bmp" is read as "res/logo.bmp"; a path starting with a slash is
      // used as it stands. files_read receives this full path.
      std::string full = !path.empty() && path[0] == '/' ? path : base_ + "/" + path;
      if (!reader_(full, &r.data)) {
        line_ = line;
        return Fail("cannot read " + path);
      }
      result_->files_read.push_back(full);
      if (bitmap && !StripBitmapFileHeader(&r.data)) {
        line_ = line;
        return Fail(path + " is not a BMP file");
      }
    } else if (IsOpen()) {
      if (bitmap) return Fail("a BITMAP comes from a .bmp file");
      if (!InlineData(&r.data)) return false;
    } else {
      return Fail("a file name in quotes or a BEGIN ... END block was expected");
    }
    // Type and name together form the key, so one id may serve several types.
    for (const auto& o : others_) {
      if (o.type == r.type && o.name == r.name) {
        line_ = line;
        return Fail("resource " + r.name.ToString() + " of type " + r.type.ToString() + " is defined twice");
      }
    }
    others_.push_back(std::move(r));
    return true;
  }

  // rc's data blocks: strings as their bytes (no terminator unless "\0" is
  // written), numbers as 16-bit words, or 32-bit with an L suffix.
  bool InlineData(std::vector<uint8_t>* out) {
    if (!Advance()) return false;
    while (!IsClose()) {
      if (tok_.kind == Tok::End) return Fail("data block without END");
      if (tok_.kind == Tok::String) {
        out->insert(out->end(), tok_.text.begin(), tok_.text.end());
      } else if (tok_.kind == Tok::Number) {
        int bytes = tok_.long_suffix ? 4 : 2;
        // Without L, 0..65535 and -32768..-1 pass, the negative ones being 0xFFFF8000 and above in
        // 32 bits: -1 is written as FF FF, while -40000 (0xFFFF63C0) is refused.
        if (!tok_.long_suffix && tok_.value > 0xFFFF && tok_.value < 0xFFFF8000u)
          return Fail("number does not fit 16 bits; add L for 32 bits");
        // Low byte first: 0x1234 gives 34 12, and 0x1234L gives 34 12 00 00.
        for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(tok_.value >> (8 * i)));
      } else {
        return Fail("numbers and strings were expected in the data block");
      }
      if (!Advance()) return false;
      // One comma may follow an item, even the last before END; a second in a row is refused on
      // the next turn of the loop.
      if (tok_.kind == Tok::Comma && !Advance()) return false;
    }
    return Advance();
  }

  // RT_BITMAP holds the BMP file without its 14-byte file header.
  static bool StripBitmapFileHeader(std::vector<uint8_t>* data) {
    // The 14-byte file header plus the smallest following header accepted below; this also makes
    // the reads up to index 17 valid.
    if (data->size() < 14 + 12 || (*data)[0] != 'B' || (*data)[1] != 'M') return false;
    // The size of the header that follows, low byte first. The top byte is made unsigned before
    // the shift, since as an int a value of 0x80 or more would run into the sign bit.
    const uint32_t header = (*data)[14] | ((*data)[15] << 8) | ((*data)[16] << 16) |
                            (static_cast<uint32_t>((*data)[17]) << 24);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return false;
    // The declared header has to be there in full: one of 40 bytes needs a file of at least 54.
    if (data->size() < 14 + header) return false;
    data->erase(data->begin(), data->begin() + 14);
    return true;
  }

  Lexer lex_;
  Token tok_;
  int line_ = 1;
  std::string error_;
  const std::string source_;
  const std::string base_;
  // A reference, like the script text inside lex_; both must outlive the Compiler, which holds
  // because Compile keeps it as a local.
  const FileReader& reader_;
  Result* result_;
  // Block number to slot (0..15) to the text in UTF-16 units.
  std::map<uint32_t, std::map<int, std::vector<uint16_t>>> blocks_;
  std::vector<Resource> others_;
};

}  // namespace

// On failure *error reads "source:line: message" and result->resources is left as it was, though
// files_read may already have entries.
bool Compile(const std::string& script, const std::string& source_name, const std::string& base_dir,
             const FileReader& read_file, Result* result, std::string* error) {
  Compiler c(script, source_name, base_dir.empty() ? "." : base_dir, read_file, result);
  return c.Run(error);
}

// main reads the script with this and also passes it to Compile as the reader. Earlier contents of
// *data are replaced, and an empty file yields empty data.
bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace rescomp
