/*
 * Keeps the spool channel's settings in the registry and finds, formats and parses the files that
 * describe its documents. Setters go through WriteValue and RemoveValue; ReadChannelPrinter loads
 * one printer's settings into a struct whose defaults stand for missing values. On the file side,
 * PrinterFolder builds on QueueFolder, and the path functions and readers build on PrinterFolder.
 * DescriptionText and ParseDescription are two halves of one format and must change together.
 * Nothing is cached here: the registry and the files are read again at each call.
 */
#include "channel_store.h"

#include <algorithm>
#include <cstdlib>

namespace hadrumel {
namespace {

// Creates the key when needed. For REG_SZ, `size` has to count the terminating NUL.
LONG WriteValue(const std::string& key_name, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc;
}

// Does not create a missing key; a key or value that is not there comes back as an error code.
LONG RemoveValue(const std::string& key_name, const std::string& name) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_SET_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
  return rc;
}

// Leaves `out` untouched unless exactly four bytes were read, which is what lets callers keep
// their defaults for missing values.
bool ReadDword(HKEY key, const std::string& name, DWORD* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof(value))
    return false;
  *out = value;
  return true;
}

// Looks the folder up at each call, so a changed "Folder" value moves all paths built afterwards.
// Without a usable value it falls back to the Windows directory.
std::string QueueFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kChannelStoreKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    char text[MAX_PATH] = {};
    // A registry string may be stored without its NUL. Holding back one byte of the zeroed buffer
    // keeps the text terminated; a value too long for the rest fails the query and the fallback is
    // used.
    DWORD type = 0, size = sizeof(text) - 1;
    const LONG rc = RegQueryValueExA(key, "Folder", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && type == REG_SZ && text[0]) {
      // Trailing separators go because callers add their own: "D:\Q\" becomes "D:\Q".
      std::string folder(text);
      while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
      return folder;
    }
  }
  char windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  // GetWindowsDirectoryA returns 0 on failure and the needed size when the buffer is too small, so
  // both cases have to be ruled out before `n` is used as a length.
  std::string folder = n > 0 && n < MAX_PATH ? std::string(windows, n) : std::string("C:\\WINDOWS");
  return folder + "\\SPOOL\\PRINTERS";
}

bool ReadWhole(const std::string& path, std::string* out) {
  // Sharing for write and delete lets the file be read while another handle still writes it.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out->clear();
  char buffer[4096];
  DWORD got = 0;
  // A successful read of 0 bytes is the end of the file and leaves `ok` true. A failed read ends
  // the loop with false, and `out` may then hold only part of the file.
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) out->append(buffer, got);
  CloseHandle(file);
  return ok;
}

// A line break inside a value would start a new line of the description: the name "A\nEnded=1"
// would be parsed as an extra Ended entry. It is stored as "A Ended=1" instead.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// Fields without a line keep what `d` already held, and unknown keys are skipped. The result is
// true as soon as one line has a '=', so an empty file is not taken for a document.
bool ParseDescription(const std::string& text, ChannelDocument* d) {
  size_t at = 0;
  bool any = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' separates, so "Name=a=b" gives the name "a=b".
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    any = true;
    if (key == "Name") d->name = value;
    else if (key == "Output") d->output = value;
    else if (key == "Datatype") d->datatype = value;
    else if (key == "Mode") d->mode = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "Data") d->data = value;
    else if (key == "Ended") d->ended = value == "1";
    else if (key == "Bytes") d->bytes = std::strtoull(value.c_str(), nullptr, 10);
  }
  return any;
}

}  // namespace

std::string ChannelKey(const std::string& printer) {
  std::string name = printer;
  for (char& c : name)
    if (c == '\\') c = '/';
  return std::string(kChannelStoreKey) + "\\" + name;
}

LONG SetChannelFailure(const std::string& printer, int call, DWORD error, DWORD after, DWORD times) {
  const std::string fail = "Fail" + std::to_string(call), count = "After" + std::to_string(call),
                    limit = "Times" + std::to_string(call);
  // The two counters are removed first and their results dropped; the caller learns only whether
  // the failure itself was removed.
  if (error == 0) {
    RemoveValue(ChannelKey(printer), count);
    RemoveValue(ChannelKey(printer), limit);
    return RemoveValue(ChannelKey(printer), fail);
  }
  LONG rc = WriteValue(ChannelKey(printer), fail.c_str(), REG_DWORD, &error, sizeof(error));
  // Both counters are written even when 0, so that values from an earlier call do not stay in
  // force.
  if (rc == ERROR_SUCCESS) rc = WriteValue(ChannelKey(printer), count.c_str(), REG_DWORD, &after, sizeof(after));
  if (rc == ERROR_SUCCESS) rc = WriteValue(ChannelKey(printer), limit.c_str(), REG_DWORD, &times, sizeof(times));
  return rc;
}

LONG SetWriteLimit(const std::string& printer, int limit) {
  // A limit of 0 is a real limit and is stored; only a negative one removes the value.
  if (limit < 0) return RemoveValue(ChannelKey(printer), "Short7");
  const DWORD v = static_cast<DWORD>(limit);
  return WriteValue(ChannelKey(printer), "Short7", REG_DWORD, &v, sizeof(v));
}

LONG SetModeTwoRefused(const std::string& printer, bool refused) {
  if (!refused) return RemoveValue(ChannelKey(printer), "RefuseMode2");
  const DWORD v = 1;
  return WriteValue(ChannelKey(printer), "RefuseMode2", REG_DWORD, &v, sizeof(v));
}

LONG RemoveChannelPrinter(const std::string& printer) {
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, ChannelKey(printer).c_str());
}

LONG SetQueueFolder(const std::string& folder) {
  if (folder.empty()) return RemoveValue(kChannelStoreKey, "Folder");
  // The extra byte is the terminating NUL, which belongs to the stored size of a REG_SZ value.
  return WriteValue(kChannelStoreKey, "Folder", REG_SZ, folder.c_str(), static_cast<DWORD>(folder.size() + 1));
}

LONG SetReleasedFilesFreed(bool freed) {
  if (!freed) return RemoveValue(kChannelStoreKey, "FreeReleased");
  const DWORD v = 1;
  return WriteValue(kChannelStoreKey, "FreeReleased", REG_DWORD, &v, sizeof(v));
}

bool ReleasedFilesFreed() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kChannelStoreKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD freed = 0;
  // Only the value 1 turns this on; a missing value or any other number counts as off.
  const bool set = ReadDword(key, "FreeReleased", &freed) && freed == 1;
  RegCloseKey(key);
  return set;
}

void ReadChannelPrinter(const std::string& printer, ChannelPrinter* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ChannelKey(printer).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  // The arrays are indexed by the ordinal itself, so their 10 entries have to cover the highest
  // one, 9. A new ordinal above that needs larger arrays.
  for (int call : kChannelCalls) {
    ReadDword(key, "Fail" + std::to_string(call), &out->fail[call]);
    ReadDword(key, "After" + std::to_string(call), &out->after[call]);
    ReadDword(key, "Times" + std::to_string(call), &out->times[call]);
  }
  DWORD limit = 0;
  // Clamped before the cast: a stored 0xFFFFFFFF becomes 2147483647, where a plain cast would give
  // -1, the default that stands for no limit.
  if (ReadDword(key, "Short7", &limit)) out->write_limit = static_cast<int>(std::min<DWORD>(limit, 0x7FFFFFFF));
  DWORD refuse = 0;
  if (ReadDword(key, "RefuseMode2", &refuse)) out->refuse_mode2 = refuse == 1;
  RegCloseKey(key);
}

// Replaces characters that Windows does not allow in a file name, so the printer stays a single
// folder: "\\srv\lp" becomes "__srv_lp".
std::string PrinterFolder(const std::string& printer) {
  std::string name = printer;
  for (char& c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      c = '_';
  return QueueFolder() + "\\" + name;
}

std::string DescriptionPath(const std::string& printer, DWORD id) {
  return PrinterFolder(printer) + "\\" + std::to_string(id) + ".JOB";
}

std::string QueueDataPath(const std::string& printer, DWORD id) {
  return PrinterFolder(printer) + "\\" + std::to_string(id) + ".PRN";
}

// Writes the lines ParseDescription reads, in plain decimal and with Ended as 1 or 0. The free
// texts pass through OneLine so that each keeps to its own line.
std::string DescriptionText(const ChannelDocument& d) {
  return "Name=" + OneLine(d.name) + "\nOutput=" + OneLine(d.output) + "\nDatatype=" + OneLine(d.datatype) +
         "\nMode=" + std::to_string(d.mode) + "\nData=" + OneLine(d.data) + "\nEnded=" + (d.ended ? "1" : "0") +
         "\nBytes=" + std::to_string(d.bytes) + "\n";
}

std::vector<ChannelDocument> ReadChannelDocuments(const std::string& printer) {
  std::vector<ChannelDocument> documents;
  const std::string folder = PrinterFolder(printer);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*.JOB").c_str(), &found);
  // A missing folder and a folder without descriptions both give an empty list, not an error.
  if (find == INVALID_HANDLE_VALUE) return documents;
  do {
    const std::string file = found.cFileName;
    char* end = nullptr;
    const unsigned long id = std::strtoul(file.c_str(), &end, 10);
    // The number has to run right up to the dot: "12.JOB" gives 12, while "12a.JOB" and "x.JOB"
    // are passed over. The continue still goes through FindNextFileA in the loop condition, so the
    // search moves on.
    if (id == 0 || !end || *end != '.') continue;
    std::string text;
    ChannelDocument d;
    d.id = static_cast<DWORD>(id);
    // A description that cannot be read or has no key=value line yet is left out, and the rest are
    // still listed.
    if (ReadWhole(folder + "\\" + file, &text) && ParseDescription(text, &d)) documents.push_back(d);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  // Sorted by number, because by name "10.JOB" would come before "2.JOB".
  std::sort(documents.begin(), documents.end(),
            [](const ChannelDocument& a, const ChannelDocument& b) { return a.id < b.id; });
  return documents;
}

bool ReadChannelDocument(const std::string& printer, DWORD id, ChannelDocument* out) {
  std::string text;
  // Parsed into a local first, so `out` is unchanged when the result is false.
  ChannelDocument d;
  d.id = id;
  if (id == 0 || !ReadWhole(DescriptionPath(printer, id), &text) || !ParseDescription(text, &d)) return false;
  *out = d;
  return true;
}

uint64_t DocumentDataSize(const ChannelDocument& document) {
  if (document.data.empty()) return 0;
  HANDLE file = CreateFileA(document.data.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Widening `high` before
  // the shift keeps its bits.
  return static_cast<uint64_t>(high) << 32 | low;
}

// `out` is replaced only after the whole file was read; on failure it keeps its old content.
bool ReadDocumentBytes(const ChannelDocument& document, std::vector<uint8_t>* out) {
  std::string bytes;
  if (document.data.empty() || !ReadWhole(document.data, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace hadrumel
