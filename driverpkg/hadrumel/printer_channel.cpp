// Printer channels and their documents (ordinals 1-4 and 7): a document's
// bytes land in a file that tests and the spool manager's output side read
// (see channel_store.h); each call can be made to fail, and writes can be
// made short, through the store.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "channel_handle.h"
#include "channel_store.h"
#include "hadrumel.h"
#include "job_store.h"

namespace {

constexpr uint32_t kChannelMagic = 0x4E484350;  // "PCHN"
constexpr DWORD kErrorInvalidLevel = 124;
constexpr DWORD kErrorInvalidPrinterName = 1801;
constexpr DWORD kErrorInvalidPrinterState = 1906;
constexpr DWORD kErrorNoStartDoc = 3003;
constexpr DWORD kMaxJobs = 1000000;

struct Channel {
  uint32_t magic = kChannelMagic;
  std::string printer;
  hadrumel::ChannelPrinter store;
  DWORD successes[10] = {};
  DWORD failures[10] = {};
  bool in_document = false;
  HANDLE data = INVALID_HANDLE_VALUE;
  hadrumel::ChannelDocument document;
};

// The channels open now. A handle is looked up here before it is used, so
// that a closed or made-up one is refused (ERROR_INVALID_HANDLE) instead of
// reaching freed memory, and a second close cannot free twice.
std::mutex& OpenChannelsLock() {
  static std::mutex lock;
  return lock;
}
std::set<Channel*>& OpenChannels() {
  static std::set<Channel*> channels;
  return channels;
}

Channel* ChannelOf(HANDLE h) {
  auto* c = static_cast<Channel*>(h);
  {
    std::lock_guard<std::mutex> guard(OpenChannelsLock());
    if (c && OpenChannels().count(c) && c->magic == kChannelMagic) return c;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// True when the store makes this call fail now; otherwise counts a success.
bool Injected(Channel& c, int call) {
  if (c.store.fail[call] != 0 && c.successes[call] >= c.store.after[call] &&
      (c.store.times[call] == 0 || c.failures[call] < c.store.times[call])) {
    ++c.failures[call];
    SetLastError(c.store.fail[call]);
    return true;
  }
  ++c.successes[call];
  return false;
}

void MakeFolders(const std::string& path) {
  for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    if (at == std::string::npos) break;
  }
}

bool WriteText(const std::string& path, const std::string& text, DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(file);
  return ok && done == text.size();
}

// How often a description's replacement is tried while a reader holds the
// one before it, a millisecond apart.
constexpr int kReplaceTries = 200;

// Puts the fresh description in place. Win32 replaces no file another
// handle has open, and readers of the channel's documents hold a
// description for the moment of its read: the move is tried again a while.
bool ReplaceDescription(const std::string& fresh, const std::string& path) {
  for (int tries = 1;; ++tries) {
    if (MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || tries == kReplaceTries) return false;
    Sleep(1);
  }
}

// Writes a document's description whole or not at all: a description that
// cannot be written leaves the one before it (a reader never sees half).
bool WriteDescription(const std::string& printer, const hadrumel::ChannelDocument& d) {
  const std::string path = hadrumel::DescriptionPath(printer, d.id);
  const std::string fresh = path.substr(0, path.size() - 3) + "NEW";
  if (WriteText(fresh, hadrumel::DescriptionText(d), CREATE_ALWAYS) && ReplaceDescription(fresh, path)) {
    return true;
  }
  const DWORD error = GetLastError();
  DeleteFileA(fresh.c_str());
  SetLastError(error);
  return false;
}

// The ids of the printer's descriptions now in its folder.
std::set<DWORD> UsedIds(const std::string& printer) {
  std::set<DWORD> ids;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((hadrumel::PrinterFolder(printer) + "\\*.JOB").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return ids;
  do {
    char* end = nullptr;
    const unsigned long id = std::strtoul(found.cFileName, &end, 10);
    if (id != 0 && end && *end == '.') ids.insert(static_cast<DWORD>(id));
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return ids;
}

// A port name ("LPT1:", "FILE:"), a network printer (\\server\share) or
// a printer's name (no folder in it) is not a file: such documents go to
// the queue.
bool NamesFile(const char* output) {
  if (!output || !*output) return false;
  const std::string name = output;
  if (name.back() == ':') return false;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return false;
  return name.find_first_of("\\/") != std::string::npos;
}

// The document is over either way; false (with the last error) when its
// description could not say so, which then still reads as not ended.
bool EndDocument(Channel& c) {
  CloseHandle(c.data);
  c.data = INVALID_HANDLE_VALUE;
  c.in_document = false;
  hadrumel::ChannelDocument ended = c.document;
  ended.ended = true;
  if (!WriteDescription(c.printer, ended)) return false;
  c.document = ended;
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI OpenPrinterChannel(const char* printer, HANDLE* out, const ChannelDefaults*, const void*) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = nullptr;
  if (!printer || !*printer || !hadrumel::IsPrinterInstalled(printer)) {
    SetLastError(kErrorInvalidPrinterName);
    return FALSE;
  }
  auto* c = new (std::nothrow) Channel;
  if (!c) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  c->printer = printer;
  hadrumel::ReadChannelPrinter(printer, &c->store);
  if (c->store.fail[1] != 0) {
    SetLastError(c->store.fail[1]);
    delete c;
    return FALSE;
  }
  bool listed = false;
  try {
    std::lock_guard<std::mutex> guard(OpenChannelsLock());
    listed = OpenChannels().insert(c).second;
  } catch (const std::bad_alloc&) {
  }
  if (!listed) {
    delete c;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *out = c;
  return TRUE;
}

// The handle is gone afterwards even when the call is made to fail, so that
// a test of the failure leaks nothing. A document still open is ended.
BOOL WINAPI ClosePrinterChannel(HANDLE handle) {
  auto* c = static_cast<Channel*>(handle);
  {
    std::lock_guard<std::mutex> guard(OpenChannelsLock());
    if (!c || OpenChannels().erase(c) == 0) c = nullptr;
  }
  if (!c) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool fail = Injected(*c, 2);
  DWORD error = GetLastError();
  if (c->in_document && !EndDocument(*c) && !fail) {
    fail = true;
    error = GetLastError();
  }
  c->magic = 0;
  delete c;
  if (fail) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI StartChannelDoc(HANDLE handle, DWORD level, const void* info) {
  Channel* c = ChannelOf(handle);
  if (!c) return 0;
  if (level != 1 && level != 2) {
    SetLastError(kErrorInvalidLevel);
    return 0;
  }
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (c->in_document) {
    SetLastError(kErrorInvalidPrinterState);
    return 0;
  }
  if (Injected(*c, 3)) return 0;
  const auto* doc = static_cast<const ChannelDocInfo*>(info);
  if (level == 2 && doc->mode == 2 && c->store.refuse_mode2) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  hadrumel::ChannelDocument d;
  d.name = doc->document ? doc->document : "";
  d.output = doc->output ? doc->output : "";
  d.datatype = doc->datatype ? doc->datatype : "";
  d.mode = level == 2 ? doc->mode : 0;
  MakeFolders(hadrumel::PrinterFolder(c->printer));
  // The first free id, from one look at the folder; the description file is
  // made only when it is new, so another channel taking the same id at the
  // same moment makes this one take the next. Shared: a reader that finds
  // the empty claim reads no document from it, and is not refused.
  std::set<DWORD> used = UsedIds(c->printer);
  for (DWORD id = 1; id < kMaxJobs && d.id == 0; ++id) {
    if (used.count(id)) continue;
    HANDLE file = CreateFileA(hadrumel::DescriptionPath(c->printer, id).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      d.id = id;
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      return 0;
    }
  }
  if (d.id == 0) {
    SetLastError(ERROR_DISK_FULL);
    return 0;
  }
  d.data = NamesFile(doc->output) ? std::string(doc->output) : hadrumel::QueueDataPath(c->printer, d.id);
  // The description first: the output file (the caller's own, when the
  // output names one) is made or emptied only by a start that succeeds.
  if (!WriteDescription(c->printer, d)) {
    const DWORD error = GetLastError();
    DeleteFileA(hadrumel::DescriptionPath(c->printer, d.id).c_str());
    SetLastError(error);
    return 0;
  }
  HANDLE data = CreateFileA(d.data.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (data == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileA(hadrumel::DescriptionPath(c->printer, d.id).c_str());
    SetLastError(error);
    return 0;
  }
  c->data = data;
  c->document = d;
  c->in_document = true;
  return d.id;
}

BOOL WINAPI EndChannelDoc(HANDLE handle) {
  Channel* c = ChannelOf(handle);
  if (!c) return FALSE;
  if (!c->in_document) {
    SetLastError(kErrorNoStartDoc);
    return FALSE;
  }
  if (Injected(*c, 4)) return FALSE;
  return EndDocument(*c) ? TRUE : FALSE;
}

BOOL WINAPI WriteChannel(HANDLE handle, const void* bytes, DWORD length, DWORD* written) {
  if (written) *written = 0;
  Channel* c = ChannelOf(handle);
  if (!c) return FALSE;
  if (!written || (!bytes && length)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!c->in_document) {
    SetLastError(kErrorNoStartDoc);
    return FALSE;
  }
  if (Injected(*c, 7)) return FALSE;
  DWORD take = length;
  if (c->store.write_limit >= 0) take = std::min<DWORD>(take, static_cast<DWORD>(c->store.write_limit));
  if (take == 0) return TRUE;
  DWORD done = 0;
  if (!WriteFile(c->data, bytes, take, &done, nullptr)) return FALSE;
  *written = done;
  c->document.bytes += done;
  return TRUE;
}

}  // extern "C"

namespace hadrumel {

const std::string* ChannelPrinterName(HANDLE channel) {
  Channel* c = ChannelOf(channel);
  return c ? &c->printer : nullptr;
}

bool ChannelOpenDocument(HANDLE channel, DWORD id, ChannelDocument* out) {
  Channel* c = ChannelOf(channel);
  if (!c || !c->in_document || c->document.id != id) return false;
  *out = c->document;
  return true;
}

bool ChannelCallFails(HANDLE channel, int ordinal) {
  Channel* c = ChannelOf(channel);
  return c && Injected(*c, ordinal);
}

}  // namespace hadrumel
