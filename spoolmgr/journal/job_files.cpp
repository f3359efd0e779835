// Deleting a finished job's files, and the leftover lists of files that could
// not be deleted yet. The drawing-object file can be shared by several jobs:
// its use count lives in its 12-byte header and is changed only while bytes
// 0 to 11 are locked, since other spool manager instances and the front end
// change it too.
//
// A leftover list is the journal's header line and one full path a line.
// A drawing-object file whose use the job could not take away (its header
// stayed locked) is listed twice: the second line is the use still owed,
// taken by a later pass, so that the file does not stay for ever. A list
// read as one path a line still names every file to delete.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "journal/journal_reader.h"
#include "journal/path_text.h"
#include "records/spool_file_header.h"
#include "base/ui_text.h"

#ifndef _WIN32
#include <climits>
#include <cstdlib>

#include "platform/windows_tree.h"
#endif

namespace varnokel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr size_t kHeaderLineLength = 27;  // "ORVIK JOURNAL VF0300 VC0500"
constexpr int kUseCountTries = 10;
constexpr DWORD kUseCountRetryMs = 100;

struct HeaderFields {
  bool ok = false;
  char signature[2] = {};
  uint16_t header_size = 0;
  uint16_t release_flag = 0;
  uint16_t use_count = 0;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

HeaderFields ParseHeader(const uint8_t* bytes, DWORD got) {
  HeaderFields h;
  if (got < 12) return h;
  h.signature[0] = static_cast<char>(bytes[0]);
  h.signature[1] = static_cast<char>(bytes[1]);
  h.header_size = U16(bytes + offsetof(SpoolFileHeader, header_size));
  h.release_flag = U16(bytes + offsetof(SpoolFileHeader, release_flag));
  h.use_count = U16(bytes + offsetof(SpoolFileHeader, use_count));
  h.ok = h.header_size == 12;
  return h;
}

// Reads the first 12 bytes through a fresh handle: false on any file error.
bool ReadHeader(const std::string& path, uint8_t (&bytes)[12], DWORD& got) {
  got = 0;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = ReadFile(file, bytes, 12, &got, nullptr);
  CloseHandle(file);
  return ok != FALSE;
}

// True when the file is gone afterwards: missing counts as deleted. A file
// that stays gives the system's reason in `why`.
bool DeleteIfGone(const std::string& path, DWORD* why = nullptr) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (DeleteFileA(path.c_str())) return true;
  const DWORD error = GetLastError();
  if (why) *why = error;
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD length) {
  DWORD written = 0;
  return WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

// A line of a leftover list is acted on only when it names a file directly
// inside the list's own folder: a list is outside input, and any other path
// could make the spool manager delete a file that is none of the job's.
bool InsideFolder(const std::string& path, const std::string& folder) {
  const size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) return false;
  return SameFolder(path.substr(0, at), folder) && JournalReader::IsPlainFileName(path.substr(at + 1));
}

// A folder as the system resolves it: on Windows its full path in its long
// form (a short name is another spelling of it), on Linux the host folder
// the layer maps it to, its links resolved. Empty when it cannot be asked.
std::string SystemFolder(const std::string& folder) {
#ifdef _WIN32
  DWORD size = GetFullPathNameA(folder.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string();
  std::string full(size, '\0');
  size = GetFullPathNameA(folder.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return std::string();
  full.resize(size);
  DWORD long_size = GetLongPathNameA(full.c_str(), nullptr, 0);
  if (long_size > 0) {
    std::string long_form(long_size, '\0');
    long_size = GetLongPathNameA(full.c_str(), long_form.data(), long_size);
    if (long_size > 0 && long_size < long_form.size()) {
      long_form.resize(long_size);
      full = long_form;
    }
  }
  return ResolvedFolder(full);
#else
  const std::string host = platform::ToHostPath(folder);
  char real[PATH_MAX];
  return realpath(host.c_str(), real) ? std::string(real) : host;
#endif
}

// Whether two spellings name one folder: as texts, or as the system
// resolves them.
bool SameSpoolFolder(const std::string& a, const std::string& b) {
  if (SameFolder(a, b)) return true;
  const std::string x = SystemFolder(a), y = SystemFolder(b);
  return !x.empty() && x == y;
}

}  // namespace

bool JournalReader::IsDrawObjectFile(const std::string& path) {
  status_ = kJournalOk;
  uint8_t bytes[12];
  DWORD got = 0;
  if (!ReadHeader(path, bytes, got)) {
    status_ = kJournalFile;
    return false;
  }
  const HeaderFields h = ParseHeader(bytes, got);
  return h.ok && h.signature[0] == 'O' && h.signature[1] == 'O';
}

bool JournalReader::UpdateUseCount(const std::string& path, bool decrement, bool* made) {
  status_ = kJournalOk;
  if (made) *made = !decrement;
  if (decrement) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      status_ = kJournalFile;
      return false;
    }
    for (int attempt = 0; attempt < kUseCountTries; ++attempt) {
      if (attempt) Sleep(kUseCountRetryMs);
      if (!LockFile(file, 0, 0, 12, 0)) continue;
      uint8_t bytes[12];
      DWORD got = 0;
      bool done = false;
      if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && ReadFile(file, bytes, 12, &got, nullptr)) {
        const HeaderFields h = ParseHeader(bytes, got);
        if (!h.ok || h.use_count == 0) {
          // Nothing to take away: a count never wraps below zero.
          done = true;
        } else {
          const uint16_t count = static_cast<uint16_t>(h.use_count - 1);
          bytes[offsetof(SpoolFileHeader, use_count)] = static_cast<uint8_t>(count);
          bytes[offsetof(SpoolFileHeader, use_count) + 1] = static_cast<uint8_t>(count >> 8);
          done = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && WriteAll(file, bytes, 12);
        }
      }
      UnlockFile(file, 0, 0, 12, 0);
      // Once written, the decrement is made: a failing unlock must not make
      // a second try take away another one.
      if (done) {
        if (made) *made = true;
        break;
      }
    }
    CloseHandle(file);
  }
  uint8_t bytes[12];
  DWORD got = 0;
  if (!ReadHeader(path, bytes, got)) {
    status_ = kJournalFile;
    return false;
  }
  const HeaderFields h = ParseHeader(bytes, got);
  if (!h.ok) {
    status_ = kJournalFile;
    return false;
  }
  return h.use_count == 0 && h.release_flag != 0;
}

int JournalReader::AddToLeftoverList(const std::string& path, const char* list_path) {
  status_ = kJournalOk;
  std::string list;
  if (list_path) {
    list = list_path;
  } else {
    if (path_.size() < 3) {
      status_ = kJournalFile;
      return 0;
    }
    list = path_.substr(0, path_.size() - 3) + "SJA";
  }
  HANDLE file = CreateFileA(list.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    status_ = kJournalFile;
    return 0;
  }
  bool ok = true;
  const DWORD size = GetFileSize(file, nullptr);
  if (size == 0) {
    const std::string header = std::string(kJournalMagic) + kJournalVersion + "\n";
    ok = WriteAll(file, header.data(), static_cast<DWORD>(header.size()));
  }
  const std::string line = path + "\n";
  ok = ok && SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
       WriteAll(file, line.data(), static_cast<DWORD>(line.size()));
  CloseHandle(file);
  if (!ok) {
    status_ = kJournalFile;
    return 0;
  }
  return 1;
}

int JournalReader::DeleteJobFiles() {
  status_ = kJournalOk;
  if (size_read_ == 0) {
    status_ = kJournalArgument;
    return 0;
  }
  // The job's files are names in its spool folder; a journal whose spool
  // folder is not the folder it lies in may name files of somebody else.
  // Where the two spellings cannot be shown to be one folder, the files go
  // into the leftover list beside the journal instead: its pass deletes
  // only what lies in the list's own folder (the drawing-object file is
  // listed twice, its use still owed).
  deletion_failure_.clear();
  journal_left_ = false;
  // The first file that stays says why; a leftover list that cannot be
  // written says so too (a later run would not know of the file).
  auto stays = [this](const std::string& path, DWORD why) {
    if (deletion_failure_.empty()) deletion_failure_ = SystemErrorText(why, path);
    if (!AddToLeftoverList(path)) {
      const DWORD error = GetLastError();
      if (!list_failed_) deletion_failure_ += "; its leftover list cannot be written: " +
                                              SystemErrorText(error, path_.substr(0, path_.size() - 3) + "SJA");
      list_failed_ = true;
    }
  };
  list_failed_ = false;
  const bool has_folder = GetSpoolPath();
  const bool own_folder = has_folder && SameSpoolFolder(spool_path_, SpoolFolderOfJournal());
  std::set<std::string> decremented;
  const std::vector<JournalItem> items = items_;
  for (const JournalItem& item : items) {
    if (!has_folder) break;
    if (item.id != kKeyDrawObject && item.id != kKeyPrintSheetProperties && item.id != kKeyDrawCommand) continue;
    const std::string path = MakeSpoolFilePath(item.value);
    if (path.empty()) continue;
    if (!own_folder) {
      if (item.id == kKeyDrawObject && !decremented.insert(path).second) continue;
      AddToLeftoverList(path);
      if (item.id == kKeyDrawObject) AddToLeftoverList(path);
      continue;
    }
    if (item.id == kKeyDrawObject) {
      // One job takes one use away, however often its journal names the file.
      if (!decremented.insert(path).second) continue;
      bool made = false;
      DWORD why = 0;
      if (!UpdateUseCount(path, true, &made)) {
        // Still in use by another job, or its header cannot be read now.
        AddToLeftoverList(path);
        if (!made) AddToLeftoverList(path);
      } else if (!DeleteIfGone(path, &why)) {
        stays(path, why);
        if (!made) AddToLeftoverList(path);
      }
      continue;
    }
    DWORD why = 0;
    if (!DeleteIfGone(path, &why)) stays(path, why);
  }
  // A journal that stays is listed too, so that no poll of this run or a
  // later one takes it for a new job.
  DWORD why = 0;
  if (!DeleteIfGone(path_, &why)) {
    journal_left_ = true;
    stays(path_, why);
  }
  status_ = kJournalOk;
  return 1;
}

bool JournalReader::ListedAsLeftover() const {
  if (path_.size() < 3) return false;
  const std::string list = path_.substr(0, path_.size() - 3) + "SJA";
  HANDLE file = CreateFileA(list.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (data.size() < (1u << 20) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    data.append(buffer, got);
  CloseHandle(file);
  // The list lies beside the journal: a line names the journal when it
  // names a file of the journal's name.
  const size_t at = path_.find_last_of("\\/");
  const std::string name = at == std::string::npos ? path_ : path_.substr(at + 1);
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(start, end - start);
    const size_t slash = line.find_last_of("\\/");
    const std::string listed = slash == std::string::npos ? line : line.substr(slash + 1);
    if (listed.size() == name.size() && lstrcmpiA(listed.c_str(), name.c_str()) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool JournalReader::LiesInSpoolFolder() {
  return GetSpoolPath() && SameSpoolFolder(spool_path_, SpoolFolderOfJournal());
}

int JournalReader::CleanUpLeftovers() {
  status_ = kJournalOk;
  std::string pattern = GetJournalPattern();
  if (pattern.size() < 3) return 1;
  pattern.replace(pattern.size() - 3, 3, "SJA");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  std::vector<std::string> lists;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) lists.push_back(spool_path_ + "\\" + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string& list : lists) ProcessLeftoverList(list);
  status_ = kJournalOk;
  return 1;
}

int JournalReader::ProcessLeftoverList(const std::string& list_path) {
  status_ = kJournalOk;
  HANDLE file = CreateFileA(list_path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    status_ = kJournalFile;
    return 0;
  }
  std::string data;
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE;
  if (ok) {
    try {
      data.resize(size);
    } catch (const std::bad_alloc&) {
      CloseHandle(file);
      status_ = kJournalMemory;
      return 0;
    }
    DWORD got = 0;
    ok = ReadFile(file, data.data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(file);
  const std::string header = std::string(kJournalMagic) + kJournalVersion;
  if (!ok || data.size() < kHeaderLineLength || data.compare(0, header.size(), header) != 0) {
    status_ = kJournalFile;
    return 0;
  }
  // Survivors are written anew into a list of the same name. A list that
  // stays would get them appended to its old lines, and a doubled line is
  // a use still owed: leave it whole for the next pass instead.
  if (!DeleteIfGone(list_path)) {
    status_ = kJournalFile;
    return 0;
  }
  const std::string folder = FolderOf(list_path);
  struct Entry {
    std::string path;
    int lines;  // 2: a use of the drawing-object file is still owed
  };
  std::vector<Entry> entries;
  bool whole = true;
  size_t at = kHeaderLineLength + 1;
  while (at < data.size()) {
    const size_t end = data.find('\n', at);
    if (end == std::string::npos) {
      whole = false;
      break;
    }
    std::string path = data.substr(at, end - at);
    at = end + 1;
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; });
    if (same != entries.end()) {
      // One list is one job's, and a job owes at most one use of a file.
      same->lines = 2;
    } else {
      entries.push_back(Entry{std::move(path), 1});
    }
  }
  for (const Entry& entry : entries) {
    if (!InsideFolder(entry.path, folder)) continue;
    int keep = 0;
    const bool object = IsDrawObjectFile(entry.path);
    if (!object && status_ == kJournalFile && GetFileAttributesA(entry.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // There, but its header cannot be read now (another spool manager or
      // the front end holds its lock): it may be a drawing-object file that
      // other jobs still use, so it waits for a later pass.
      keep = entry.lines;
    } else if (object) {
      bool made = true;
      const bool deletable =
          entry.lines > 1 ? UpdateUseCount(entry.path, true, &made) : UpdateUseCount(entry.path, false);
      if (!deletable || !DeleteIfGone(entry.path)) keep = made ? 1 : 2;
    } else if (!DeleteIfGone(entry.path)) {
      keep = entry.lines;
    }
    for (int i = 0; i < keep; ++i) AddToLeftoverList(entry.path, list_path.c_str());
  }
  if (!whole) {
    status_ = kJournalFile;
    return 0;
  }
  status_ = kJournalOk;
  return 1;
}

}  // namespace varnokel
