/*
 * Turns a print job's journal into an ordered list of key and value items and answers questions
 * about the job from that list. Refresh compares the file's size with the size last read; on a
 * difference ReadFileItems splits the text into lines, matches them against the key table, and
 * HeaderOk decides whether the result may be used. Some questions refresh first, while sheet and
 * attribute lookups work on the items at hand, so appended lines show there after a refreshing
 * call. Lookups share status_, which the next call overwrites, and cursor_, from which GetValue
 * continues.
 */
#include "journal/journal_reader.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/bindings.h"
#include "journal/path_text.h"

namespace varnokel {

// No text here is a prefix of another, so a line matches at most one entry. A new key that begins
// like an existing one must stand before the shorter one, because matching stops at the first hit.
const JournalKey kJournalKeys[18] = {
    {"ORVIK JOURNAL", kKeyHeader},
    {"SpoolPath=", kKeySpoolPath},
    {"PrinterName=", kKeyPrinterName},
    {"OutputFileName=", kKeyOutputFileName},
    {"PrintSheetProperties=", kKeyPrintSheetProperties},
    {"DrawObject=", kKeyDrawObject},
    {"SpoolStartTime=", kKeySpoolStartTime},
    {"SpoolEndTime=", kKeySpoolEndTime},
    {"DocumentName=", kKeyDocumentName},
    {"SysSpoolDataType=", kKeySysSpoolDataType},
    {"SysPrintOption=", kKeySysPrintOption},
    {"DrawCommand=", kKeyDrawCommand},
    {"DrawAttribute=", kKeyDrawAttribute},
    {"StartDocument=", kKeyStartDocument},
    {"EndDocument=", kKeyEndDocument},
    {"StartSheet=", kKeyStartSheet},
    {"EndSheet=", kKeyEndSheet},
    {"EndOfJobHeader=", kKeyEndOfJobHeader},
};

namespace {

// Lookups that return a reference hand this out on a miss. It has static lifetime, so the
// reference stays valid after the call.
const std::string kEmpty;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number at the start of `text`, as far as its digits go.
uint32_t ReadHex(const char* text, size_t max_digits) {
  // Stops at the terminator, at the first character that is no hex digit or after max_digits:
  // "1F,2" gives 1 * 16 + 15 = 31. With at most 8 digits the value fits 32 bits; without any digit
  // it is 0.
  uint32_t value = 0;
  for (size_t i = 0; i < max_digits && text[i]; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return value;
}

// Makes "LPT1:" and "LPT1" compare equal for SamePort. One colon is taken off, from the function's
// own copy of the text.
std::string WithoutTrailingColon(std::string port) {
  if (!port.empty() && port.back() == ':') port.pop_back();
  return port;
}

}  // namespace

// A closing quote is dropped only after an opening one: "a b" in quotes gives a b, while a bare a"
// keeps its quote. A lone quote gives an empty value, since nothing is left to strip after it.
std::string JournalValue(const char* rest) {
  while (*rest == ' ') ++rest;
  if (*rest != '"') return std::string(rest);
  ++rest;
  size_t n = std::strlen(rest);
  if (n && rest[n - 1] == '"') --n;
  return std::string(rest, n);
}

bool JournalReader::IsPlainFileName(const std::string& name) {
  // The colon is refused along with the separators because "C:x" would name a file relative to a
  // drive and not one in the spool folder.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

JournalReader::JournalReader(const std::string& path) : path_(path) {
  Refresh();
  if (status_ != kJournalOk) {
    // An empty file has size 0, equal to the initial size_read_, so Refresh returns without
    // reading and with status ok. The header check below is what turns that case into
    // kJournalHeader.
    items_.clear();
  } else if (!HeaderOk()) {
    items_.clear();
    status_ = kJournalHeader;
  }
}

bool JournalReader::HeaderOk() const {
  // The header must be the first recognized line. The key "ORVIK JOURNAL" is cut off and the blank
  // after it skipped, so the value starts at "VF0300 VC0500"; text after the version is not
  // compared.
  if (items_.empty() || items_[0].id != kKeyHeader) return false;
  return items_[0].value.compare(0, std::strlen(kJournalVersion), kJournalVersion) == 0;
}

int JournalReader::Refresh() {
  status_ = kJournalOk;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path_.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // The items stay as last read when the file can't be found, so a reader built while the
    // journal existed can still answer from them.
    status_ = kJournalFile;
    return 0;
  }
  FindClose(search);
  // The size alone decides whether to read again. Returning 0 here leaves items_, the cursor and
  // references into the items as they were.
  if (found.nFileSizeLow == size_read_) return 0;
  items_.clear();
  // The cursor is an index into the old list and means nothing once the items are replaced.
  cursor_ = 0;
  try {
    if (!ReadFileItems()) return 0;
  } catch (const std::bad_alloc&) {
    items_.clear();
    status_ = kJournalMemory;
    return 0;
  }
  if (!HeaderOk()) {
    items_.clear();
    status_ = kJournalHeader;
    return 0;
  }
  return 1;
}

bool JournalReader::ReadFileItems() {
  // The front end may be appending: share everything.
  HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failures in this method set the status and return false; running out of memory is the
  // exception, which Refresh catches and turns into kJournalMemory.
  if (file == INVALID_HANDLE_VALUE) {
    status_ = kJournalFile;
    return false;
  }
  const DWORD length = GetFileSize(file, nullptr);
  if (length == INVALID_FILE_SIZE) {
    CloseHandle(file);
    status_ = kJournalFile;
    return false;
  }
  std::string buffer;
  try {
    // One byte more than the file holds, for the line feed added below. The handle is closed
    // before the exception goes on, as nothing else would close it.
    buffer.resize(static_cast<size_t>(length) + 1);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  DWORD got = 0;
  const BOOL ok = ReadFile(file, buffer.data(), length, &got, nullptr);
  CloseHandle(file);
  // A read that delivers fewer bytes than the size asked for counts as a failure, so a journal
  // that shrank in between is not parsed with zero bytes at its end.
  if (!ok || got != length) {
    status_ = kJournalFile;
    return false;
  }
  size_read_ = length;
  // Ends the last line even when the file does not. If the file already ends in a line feed this
  // adds an empty line, which matches no key.
  buffer[length] = '\n';

  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find('\n', start);
    if (end == std::string::npos) end = buffer.size();
    // A NUL inside a line ends its text, as the line copy would.
    std::string line(buffer.c_str() + start, strnlen(buffer.c_str() + start, end - start));
    for (const JournalKey& key : kJournalKeys) {
      const size_t n = std::strlen(key.text);
      if (line.compare(0, n, key.text) == 0) {
        // A CR before the LF ends the line and is no part of the value: kept,
        // a path would name a file that does not exist (and a missing file
        // counts as deleted) and the printer one that is not installed. It
        // goes before the value rule, so that a quoted value loses its
        // closing quote as it would in a journal with LF ends.
        if (line.size() > n && line.back() == '\r') line.pop_back();
        // Lines without a known key are dropped, and the rest keep the file's order. FindSheet and
        // the sheet lookups rely on that order to tell which lines belong to a sheet. For
        // "SpoolPath=" followed by a CR alone, the stored value is empty.
        items_.push_back(JournalItem{key.id, JournalValue(line.c_str() + n)});
        break;
      }
    }
    start = end + 1;
  }
  return true;
}

const std::string& JournalReader::GetValue(uint16_t id, bool restart) {
  // Restarting refreshes first, which may replace items_ and end the life of references from
  // earlier calls. Callers that need a value across another lookup therefore copy it.
  if (restart) {
    cursor_ = 0;
    Refresh();
  }
  status_ = kJournalOk;
  for (; cursor_ < items_.size(); ++cursor_) {
    // The cursor moves past the hit before the return, so the next call without restart finds the
    // following item with the same id and not this one again.
    if (items_[cursor_].id == id) return items_[cursor_++].value;
  }
  status_ = kJournalFile;
  return kEmpty;
}

int JournalReader::FindSheet(int sheet) const {
  if (sheet < 0) return -1;
  int seen = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Sheets count from 0 and the result is an index into items_. For sheet 1 the first StartSheet
    // compares 0 with 1 and raises seen to 1, and the second one matches.
    if (items_[i].id == kKeyStartSheet && seen++ == sheet) return static_cast<int>(i);
  }
  return -1;
}

const std::string& JournalReader::GetSheetValue(uint16_t id, int sheet, int occurrence, bool* found) {
  status_ = kJournalOk;
  if (found) *found = false;
  const int start = FindSheet(sheet);
  if (start < 0) {
    status_ = kJournalFile;
    return kEmpty;
  }
  // Set as soon as the sheet exists, so a caller can tell a sheet lacking the value from no such
  // sheet.
  if (found) *found = true;
  int seen = 0;
  // Stops at the sheet's end line, or at the end of the list while the sheet is still being
  // written.
  for (size_t i = static_cast<size_t>(start) + 1; i < items_.size() && items_[i].id != kKeyEndSheet; ++i) {
    if (items_[i].id == id && seen++ == occurrence) return items_[i].value;
  }
  status_ = kJournalFile;
  return kEmpty;
}

bool JournalReader::GetSpoolPath() {
  status_ = kJournalOk;
  // The first "SpoolPath=" line is kept for the reader's life once it has given a non-empty text;
  // later refreshes do not change it. A missing path gives false with status ok.
  if (spool_path_.empty()) {
    for (const JournalItem& item : items_) {
      if (item.id == kKeySpoolPath) {
        spool_path_ = item.value;
        break;
      }
    }
  }
  return !spool_path_.empty();
}

const std::string& JournalReader::GetJournalPattern() {
  // For the folder "C:\SPOOL" this gives "C:\SPOOL\~OV*.SJH". Without a spool path the pattern
  // stays empty, and the next call tries again.
  if (pattern_.empty() && GetSpoolPath()) pattern_ = spool_path_ + "\\~OV*.SJH";
  status_ = kJournalOk;
  return pattern_;
}

const std::string& JournalReader::MakeSpoolFilePath(const std::string& name) {
  // The result lives in path_buffer_ and the next call overwrites it, so callers that keep a path
  // take a copy. Without a spool path the result is empty with status ok; a refused name is the
  // case that sets kJournalArgument.
  path_buffer_.clear();
  if (!GetSpoolPath()) return path_buffer_;
  if (!IsPlainFileName(name)) {
    status_ = kJournalArgument;
    return path_buffer_;
  }
  path_buffer_ = spool_path_ + "\\" + name;
  return path_buffer_;
}

std::string JournalReader::GetSheetPropertiesPath(int sheet) {
  status_ = kJournalOk;
  const int start = FindSheet(sheet);
  if (start < 0) return std::string();
  for (size_t i = static_cast<size_t>(start); i < items_.size(); ++i) {
    if (items_[i].id == kKeyPrintSheetProperties) {
      if (items_[i].value.empty()) return std::string();
      std::string path = MakeSpoolFilePath(items_[i].value);
      // A name that is not plain is treated like a missing properties file: the path is empty and
      // the status stays ok.
      if (status_ == kJournalArgument) status_ = kJournalOk;
      return path;
    }
  }
  return std::string();
}

std::string JournalReader::GetDrawObjectPath() {
  // Copied because the returned reference points into items_. A missing line and an empty value
  // both end in kJournalFile, while a refused name leaves kJournalArgument.
  const std::string value = GetValue(kKeyDrawObject, true);
  if (status_ != kJournalOk || value.empty()) {
    status_ = kJournalFile;
    return std::string();
  }
  return MakeSpoolFilePath(value);
}

SYSTEMTIME JournalReader::GetTime(uint16_t id) {
  const std::string value = GetValue(id, true);
  status_ = kJournalOk;
  // Starts as zeros, so a missing or short value leaves the remaining fields 0. For "E807" the
  // bytes are E8 and 07, and the first word is 0xE8 | 0x07 << 8 = 0x07E8, the year 2024.
  uint8_t bytes[sizeof(SYSTEMTIME)] = {};
  for (size_t i = 0; i < sizeof(bytes) && 2 * i < value.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(ReadHex(value.c_str() + 2 * i, 2));
  }
  // The value is the structure's bytes in memory order, year's low byte first.
  SYSTEMTIME time;
  auto word = [&](int i) { return static_cast<WORD>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  time.wYear = word(0);
  time.wMonth = word(1);
  time.wDayOfWeek = word(2);
  time.wDay = word(3);
  time.wHour = word(4);
  time.wMinute = word(5);
  time.wSecond = word(6);
  time.wMilliseconds = word(7);
  return time;
}

const std::string& JournalReader::GetTimeText(uint16_t id) {
  if (id != kKeySpoolStartTime && id != kKeySpoolEndTime) {
    status_ = kJournalArgument;
    return kEmpty;
  }
  // Each of the two times has its own cache. If formatting fails, as for an all-zero date, the
  // cache stays empty and the next call tries again.
  std::string& cache = id == kKeySpoolStartTime ? start_time_text_ : end_time_text_;
  if (!cache.empty()) {
    status_ = kJournalOk;
    return cache;
  }
  const SYSTEMTIME time = GetTime(id);
  char time_text[260] = {};
  char date_text[260] = {};
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, time_text, sizeof(time_text)) > 0 &&
      GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date_text, sizeof(date_text)) > 0) {
    cache = std::string(time_text) + " " + date_text;
  }
  status_ = kJournalOk;
  return cache;
}

const std::string& JournalReader::PaperText(int kind, std::string& cache) {
  status_ = kJournalOk;
  if (!cache.empty()) return cache;
  try {
    // Both texts are copies, since the second lookup refreshes and may replace the items. The
    // block is released before the binding it came from goes out of scope.
    const std::string properties = GetSheetPropertiesPath(0);
    const std::string printer = GetValue(kKeyPrinterName, true);
    status_ = kJournalOk;
    if (properties.empty() || printer.empty()) return cache;
    char text[260] = {};
    PropertiesBinding library(printer.c_str());
    if (HGLOBAL block = library.CreateProperties(properties.c_str())) {
      library.GetPaperString(block, kind, text, sizeof(text));
      library.ReleaseProperties(block);
    }
    // Guarantees a terminator even if the call filled the whole buffer. Without a block the text
    // is empty, so nothing is cached and the next call asks again.
    text[sizeof(text) - 1] = '\0';
    cache = text;
  } catch (const std::bad_alloc&) {
    cache.clear();
    status_ = kJournalMemory;
  }
  return cache;
}

const std::string& JournalReader::GetPaperText() { return PaperText(5, paper_text_); }
const std::string& JournalReader::GetPaperSuffixText() { return PaperText(3, paper_suffix_text_); }

uint32_t JournalReader::GetPrintOptionFlags() {
  status_ = kJournalOk;
  for (const JournalItem& item : items_) {
    if (item.id == kKeySysPrintOption) return ReadHex(item.value.c_str(), 8);
  }
  return 0;
}

int JournalReader::GetSheetCount() {
  Refresh();
  status_ = kJournalOk;
  int count = 0;
  // Counts end lines, so a sheet still being written is left out, whereas HasSheet is satisfied by
  // a start line.
  for (const JournalItem& item : items_) count += item.id == kKeyEndSheet;
  return count;
}

int JournalReader::GetPageCount() {
  Refresh();
  int copies = 1;
  int tiles = 1;
  try {
    const std::string properties = GetSheetPropertiesPath(0);
    const std::string printer = GetValue(kKeyPrinterName, true);
    if (!properties.empty() && !printer.empty()) {
      PropertiesBinding library(printer.c_str());
      if (HGLOBAL block = library.CreateProperties(properties.c_str())) {
        int32_t value = 1;
        // An answer of any other size leaves one copy.
        if (library.GetOption(block, 7, 1, &value, 4) == 4) copies = value;
        int32_t per_sheet = 1;
        library.GetOption(block, 3, 1, &per_sheet, 4);
        if (per_sheet < 0) {
          // Poster printing: count the tiles that are printed. The answer holds
          // at most 25 placements.
          int32_t words[2100 / 4] = {};
          // Limiting before negating keeps the most negative int from overflowing. The 525 words
          // hold 25 entries of 21 words, and the last one read is words[504].
          const int magnitude = per_sheet < -25 ? 25 : -per_sheet;
          tiles = 0;
          library.GetOption(block, 4, 1, words, sizeof(words));
          for (int i = 0; i < magnitude; ++i) tiles += words[i * 21] != 0;
        }
        library.ReleaseProperties(block);
      }
    }
  } catch (const std::bad_alloc&) {
    copies = 1;
    tiles = 1;
  }
  // Wide, and stopping at the int's ends: a long journal of poster sheets
  // with many copies passes them.
  const int64_t per_copy = int64_t{GetSheetCount()} * tiles;
  const int64_t most = std::numeric_limits<int>::max();
  // Dividing avoids the overflow a product could have. With 50000 pages per copy the limit is
  // 2147483647 / 50000 = 42949, so 42950 copies give the int's maximum. The zero test, needed when
  // no tile is printed, prevents a division by zero.
  if (per_copy != 0 && std::llabs(copies) > most / per_copy) return static_cast<int>(copies < 0 ? -most : most);
  return static_cast<int>(per_copy * copies);
}

int JournalReader::GetDrawCommandCount(int sheet) {
  status_ = kJournalOk;
  const int start = FindSheet(sheet);
  if (start < 0) {
    status_ = kJournalFile;
    return 0;
  }
  // Valid values of k for GetDrawCommandPath run from 0 to this count minus 1.
  int count = 0;
  for (size_t i = static_cast<size_t>(start) + 1; i < items_.size() && items_[i].id != kKeyEndSheet; ++i) {
    count += items_[i].id == kKeyDrawCommand;
  }
  return count;
}

std::string JournalReader::GetDrawCommandPath(int sheet, int k) {
  const std::string value = GetSheetValue(kKeyDrawCommand, sheet, k);
  if (value.empty()) return std::string();
  return MakeSpoolFilePath(value);
}

bool JournalReader::AttributeSet(int sheet, int k, const char* word) {
  const std::string& value = GetSheetValue(kKeyDrawAttribute, sheet, k);
  if (value.empty()) return false;
  const size_t n = std::strlen(word);
  size_t at = 0;
  // The bound lets compare start at the text's end but not past it, where it would throw. In
  // "MONO:1,DIB:0" the word "DIB:" fails at 0, matches at 7, and value[11] is '0', so the answer
  // is false.
  while (at <= value.size()) {
    size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    if (value.compare(at, n, word) == 0 && end - at >= n) {
      // "WORD:" alone counts as set; otherwise the first character after the
      // colon decides.
      return end - at == n || value[at + n] != '0';
    }
    at = end + 1;
  }
  return false;
}

bool JournalReader::IsMonoAttribute(int sheet, int k) { return AttributeSet(sheet, k, "MONO:"); }
bool JournalReader::IsDibAttribute(int sheet, int k) { return AttributeSet(sheet, k, "DIB:"); }

std::string JournalReader::GetOutputPort() {
  status_ = kJournalOk;
  std::string port;
  int seen = 0;
  for (const JournalItem& item : items_) {
    if (item.id != kKeyOutputFileName) continue;
    if (seen == 0) {
      // The first line gives the port and a non-empty second one replaces it: "LPT1:" followed by
      // "OUT.PRN" gives "OUT.PRN". Further lines are not looked at.
      port = item.value;
    } else {
      if (!item.value.empty()) port = item.value;
      break;
    }
    ++seen;
  }
  return port;
}

bool JournalReader::EndDocumentBeginsWith(const char* word) {
  const std::string value = GetValue(kKeyEndDocument, true);
  if (status_ != kJournalOk) return false;
  // A null word has length 0 and so matches whenever the line exists. A value shorter than the
  // word is reported as kJournalArgument, not as a plain mismatch.
  const size_t n = word ? std::strlen(word) : 0;
  if (value.size() < n) {
    status_ = kJournalArgument;
    return false;
  }
  return value.compare(0, n, word ? word : "") == 0;
}

bool JournalReader::HasSheet() {
  Refresh();
  if (status_ != kJournalOk) return false;
  return FindSheet(0) >= 0;
}

bool JournalReader::SamePort(JournalReader* other) {
  status_ = kJournalOk;
  if (!other) {
    status_ = kJournalArgument;
    return false;
  }
  try {
    return WithoutTrailingColon(GetOutputPort()) == WithoutTrailingColon(other->GetOutputPort());
  } catch (const std::bad_alloc&) {
    // Not knowing is not the same port: a journal of another port must not
    // be printed here.
    status_ = kJournalMemory;
    return false;
  }
}

bool JournalReader::StartsLaterThan(JournalReader* other) {
  status_ = kJournalOk;
  if (!other) {
    status_ = kJournalArgument;
    return false;
  }
  const SYSTEMTIME mine = GetTime(kKeySpoolStartTime);
  const SYSTEMTIME theirs = other->GetTime(kKeySpoolStartTime);
  status_ = kJournalOk;
  FILETIME a{}, b{};
  // A missing or invalid start time, such as month 0, can't be converted and gives false,
  // whichever journal it belongs to. Equal times give false too.
  if (!SystemTimeToFileTime(&mine, &a) || !SystemTimeToFileTime(&theirs, &b)) return false;
  return CompareFileTime(&a, &b) > 0;
}

// Comes from the path the reader was given and not from the "SpoolPath=" line; the two can name
// different folders.
std::string JournalReader::SpoolFolderOfJournal() const { return FolderOf(path_); }

}  // namespace varnokel
