/*
 * Keeps a job's items and messages in a small text file that two processes change in turn. Each
 * change goes through ChangeStore, which opens and locks the file, parses the whole text into a
 * Store, runs the caller's function on it and writes the formatted text back before the lock goes.
 * The functions that set, publish, add or take work on the Store in memory and touch no file, so
 * they take effect for the other side only when run inside ChangeStore. CreateStore has to come
 * first, because ChangeStore opens existing files only. ParseStore and FormatStore must stay in
 * step, as each reads or writes what the other expects.
 */
#include "link_store.h"

#include <algorithm>

namespace lumbrade {
namespace {

constexpr char kHeader[] = "LUMBRADE 1";
// The lock is one byte far past any store's end: it orders the two sides'
// read-modify-write without blocking anyone from the bytes themselves.
constexpr DWORD kLockOffset = 0x40000000;
// Each failed try sleeps at least about a millisecond, so a side gives up after roughly four
// seconds or more.
constexpr int kLockTries = 4000;
// A store is a few hundred bytes: a file far larger is no store of ours.
constexpr DWORD kMaxFileBytes = 1u << 20;

// Splits at every single space, so two spaces in a row give an empty word between them. That
// changes the word count, and ParseStore then passes the line over.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at <= line.size()) {
    const size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads what Hex writes: lowercase digit pairs, or "-" for an empty value, since an empty word
// would be hard to see in the file. "0aff" gives the bytes 10 and 255. On false, out may hold the
// bytes read so far.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * kMaxValueBytes) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// Replaces characters that a Windows file name cannot hold. A share name such as "Data\Printer"
// becomes "Data_Printer"; left alone, its backslash would add a folder level.
std::string FolderName(const std::string& printer) {
  std::string name = printer;
  for (char& c : name)
    if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) c = '_';
  return name;
}

// The writable twin of the public lookup. The pointer goes into the items vector, so adding an
// item may leave it dangling.
Item* FindItem(Store* store, uint32_t code) {
  for (Item& item : store->items)
    if (item.code == code) return &item;
  return nullptr;
}

// Holds the open file and its lock for one read and rewrite; the destructor gives up both. Read
// and Write need ok() to be true first.
class LockedFile {
 public:
  explicit LockedFile(const std::string& path) {
    // Sharing everything, deletion included, lets the other side open the file at the same time
    // and lets the store be deleted while a handle is open. The order between the sides comes from
    // the lock alone.
    file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return;
    for (int i = 0; i < kLockTries; ++i) {
      // LockFile answers at once when the byte is taken, so waiting is done by trying again.
      if (LockFile(file_, kLockOffset, 0, 1, 0)) {
        locked_ = true;
        return;
      }
      Sleep(1);
    }
  }
  ~LockedFile() {
    if (locked_) UnlockFile(file_, kLockOffset, 0, 1, 0);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool ok() const { return locked_; }

  bool Read(std::string* text) {
    const DWORD size = GetFileSize(file_, nullptr);
    if (size == INVALID_FILE_SIZE || size > kMaxFileBytes) return false;
    text->assign(size, '\0');
    DWORD got = 0;
    if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    // An empty file skips the read and succeeds with empty text, which ChangeStore takes as a new
    // store.
    if (size && (!ReadFile(file_, text->data(), size, &got, nullptr) || got != size)) return false;
    return true;
  }

  bool Write(const std::string& text) {
    DWORD done = 0;
    if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    if (!WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) || done != text.size())
      return false;
    // Cuts off what is left of a longer old text. When 120 bytes are replaced by 90, the last 30
    // would otherwise stay and be parsed as records the next time.
    return SetEndOfFile(file_) != FALSE;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
};

}  // namespace

bool operator==(const Item& a, const Item& b) {
  return a.code == b.code && a.value == b.value && a.sets == b.sets && a.publishes == b.publishes;
}
bool operator==(const Message& a, const Message& b) { return a.code == b.code && a.value == b.value; }
// The vectors compare element by element, so the same items in another order make two stores
// unequal.
bool operator==(const Store& a, const Store& b) {
  return a.open == b.open && a.items == b.items && a.messages == b.messages;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Text that ends in LF gives no empty last line, and a last line without LF still counts:
  // "a\r\nb" gives "a" and "b".
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

bool ParseDecimal(const std::string& text, uint32_t* out) {
  // Ten digits are enough for 4294967295, and the largest ten-digit number fits easily in 64 bits,
  // so the sum cannot wrap before the range check. *out is written only on success.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int ItemValueSize(uint32_t code) {
  switch (code) {
    case 1:
      // Zero marks a text of varying length, not an empty value; MonitorSetItem measures such a
      // value itself.
      return 0;
    case 2:
      return 16;
    case 21:
      return 6;
    case 101:
    case 104:
    case 203:
      return 4;
    case 102:
    case 103:
      return 8;
    default:
      return -1;
  }
}

// Code 203 is also an item code. The two do not collide, since items and messages are kept in
// separate lists.
int MessageValueSize(uint32_t code) { return code == 201 || code == 203 ? 4 : -1; }

bool ParseStore(const std::string& text, Store* out) {
  *out = Store();
  bool first = true;
  for (const std::string& line : SplitLines(text)) {
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    const std::vector<std::string> w = Split(line);
    uint32_t code = 0, sets = 0, publishes = 0;
    std::vector<uint8_t> value;
    if (w.size() == 2 && w[0] == "state" && (w[1] == "open" || w[1] == "closed")) {
      out->open = w[1] == "open";
    } else if (w.size() == 5 && w[0] == "item" && ParseDecimal(w[1], &code) && ParseDecimal(w[2], &sets) &&
               ParseDecimal(w[3], &publishes) && ParseHex(w[4], &value)) {
      // The first record of a code wins, and items beyond kMaxItems are dropped while parsing goes
      // on.
      if (FindItem(out, code) || out->items.size() >= kMaxItems) continue;
      out->items.push_back(Item{code, std::move(value), sets, publishes});
    } else if (w.size() == 3 && w[0] == "message" && ParseDecimal(w[1], &code) && ParseHex(w[2], &value)) {
      // Goes through AddMessage so that a file with too many messages keeps the newest
      // kMaxMessages.
      AddMessage(out, code, value);
    }
  }
  // Still true when no line was read, so empty text is refused here; ChangeStore handles a new,
  // empty file before calling.
  return !first;
}

// The counts come before the value: code 104 set twice, published once and holding 01 00 00 00
// becomes "item 104 2 1 01000000".
std::string FormatStore(const Store& store) {
  std::string text = std::string(kHeader) + "\n";
  text += store.open ? "state open\n" : "state closed\n";
  for (const Item& item : store.items)
    text += "item " + std::to_string(item.code) + " " + std::to_string(item.sets) + " " +
            std::to_string(item.publishes) + " " + Hex(item.value) + "\n";
  for (const Message& m : store.messages) text += "message " + std::to_string(m.code) + " " + Hex(m.value) + "\n";
  return text;
}

std::string StoreFolder(const std::string& printer) {
  char windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(windows, sizeof(windows));
  // GetWindowsDirectoryA returns the size it needs when the buffer is too small, so a result of
  // sizeof(windows) or more means no path was stored. The empty string passes through StorePath to
  // the caller as failure.
  if (n == 0 || n >= sizeof(windows)) return std::string();
  return std::string(windows) + "\\SPOOL\\STATUS\\" + FolderName(printer);
}

std::string StorePath(const std::string& printer, DWORD job_id) {
  const std::string folder = StoreFolder(printer);
  if (folder.empty()) return std::string();
  return folder + "\\" + std::to_string(job_id) + ".LNK";
}

const Item* FindItem(const Store& store, uint32_t code) {
  for (const Item& item : store.items)
    if (item.code == code) return &item;
  return nullptr;
}

bool SetItem(Store* store, uint32_t code, const std::vector<uint8_t>& value) {
  if (value.size() > kMaxValueBytes) return false;
  Item* item = FindItem(store, code);
  if (!item) {
    if (store->items.size() >= kMaxItems) return false;
    store->items.push_back(Item{code, {}, 0, 0});
    // Taken after push_back, which may move the vector's elements.
    item = &store->items.back();
  }
  item->value = value;
  // Counts each set, even of an equal value, so a repeat can be told from no set at all. A new
  // item starts at 0 and leaves here with 1.
  ++item->sets;
  return true;
}

// Leaves the value alone and raises its count; an item must have been set before it can be
// published.
bool PublishItem(Store* store, uint32_t code) {
  Item* item = FindItem(store, code);
  if (!item) return false;
  ++item->publishes;
  return true;
}

void AddMessage(Store* store, uint32_t code, const std::vector<uint8_t>& value) {
  if (store->messages.size() >= kMaxMessages) store->messages.erase(store->messages.begin());
  store->messages.push_back(Message{code, value});
}

bool TakeMessage(Store* store, uint32_t code, std::vector<uint8_t>* value) {
  auto it = std::find_if(store->messages.begin(), store->messages.end(),
                         [code](const Message& m) { return m.code == code; });
  if (it == store->messages.end()) return false;
  *value = std::move(it->value);
  store->messages.erase(it);
  return true;
}

bool CreateStore(const std::string& path) {
  // Each folder of the path below the Windows directory, made as needed.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  // OPEN_ALWAYS keeps an old file's bytes, so nothing is cut while the other side may hold the
  // lock. The reset happens under the lock in ChangeStore.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return ChangeStore(path, [](Store& s) {
    s = Store();
    return true;
  });
}

// The lock lasts until file goes out of scope, so no change from the other side falls between the
// read and the write. change must not call back in for the same path: the second handle would wait
// for a lock this one holds.
bool ChangeStore(const std::string& path, const std::function<bool(Store&)>& change) {
  LockedFile file(path);
  if (!file.ok()) return false;
  std::string text;
  if (!file.Read(&text)) return false;
  Store store;
  // A file just made is empty: it becomes a store here.
  if (!text.empty() && !ParseStore(text, &store)) return false;
  // False from change means there is nothing to write, not a failure; ReadStore relies on this.
  if (!change(store)) return true;
  return file.Write(FormatStore(store));
}

bool ReadStore(const std::string& path, Store* out) {
  return ChangeStore(path, [out](Store& s) {
    *out = s;
    return false;
  });
}

}  // namespace lumbrade
