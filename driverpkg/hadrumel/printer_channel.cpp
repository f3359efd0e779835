// Printer channels and their documents (ordinals 1-4 and 7): a document's
// bytes land in a file that tests and the spool manager's output side read
// (see channel_store.h); each call can be made to fail, and writes can be
// made short, through the store.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "channel_handle.h"
#include "channel_store.h"
#include "hadrumel.h"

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
  DWORD successes[8] = {};
  bool in_document = false;
  HANDLE data = INVALID_HANDLE_VALUE;
  hadrumel::ChannelDocument document;
};

Channel* ChannelOf(HANDLE h) {
  auto* c = static_cast<Channel*>(h);
  if (c && c->magic == kChannelMagic) return c;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// True when the store makes this call fail now; otherwise counts a success.
bool Injected(Channel& c, int call) {
  if (c.store.fail[call] != 0 && c.successes[call] >= c.store.after[call]) {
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

// A port name ("LPT1:", "FILE:") is not a file: such documents go to the queue.
bool NamesFile(const char* output) {
  if (!output || !*output) return false;
  return output[std::strlen(output) - 1] != ':';
}

void EndDocument(Channel& c) {
  CloseHandle(c.data);
  c.data = INVALID_HANDLE_VALUE;
  c.in_document = false;
  c.document.ended = true;
  WriteText(hadrumel::DescriptionPath(c.printer, c.document.id), hadrumel::DescriptionText(c.document),
            CREATE_ALWAYS);
}

}  // namespace

extern "C" {

BOOL WINAPI OpenPrinterChannel(const char* printer, HANDLE* out, const ChannelDefaults*, const void*) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = nullptr;
  if (!printer || !*printer) {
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
  *out = c;
  return TRUE;
}

// The handle is gone afterwards even when the call is made to fail, so that
// a test of the failure leaks nothing. A document still open is ended.
BOOL WINAPI ClosePrinterChannel(HANDLE handle) {
  Channel* c = ChannelOf(handle);
  if (!c) return FALSE;
  const bool fail = Injected(*c, 2);
  const DWORD error = GetLastError();
  if (c->in_document) EndDocument(*c);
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
  hadrumel::ChannelDocument d;
  d.name = doc->document ? doc->document : "";
  d.output = doc->output ? doc->output : "";
  d.datatype = doc->datatype ? doc->datatype : "";
  d.mode = level == 2 ? doc->mode : 0;
  MakeFolders(hadrumel::PrinterFolder(c->printer));
  // The first free id: the description file is made only when it is new.
  for (DWORD id = 1; id < kMaxJobs && d.id == 0; ++id) {
    HANDLE file = CreateFileA(hadrumel::DescriptionPath(c->printer, id).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  HANDLE data = CreateFileA(d.data.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (data == INVALID_HANDLE_VALUE ||
      !WriteText(hadrumel::DescriptionPath(c->printer, d.id), hadrumel::DescriptionText(d), CREATE_ALWAYS)) {
    const DWORD error = GetLastError();
    if (data != INVALID_HANDLE_VALUE) CloseHandle(data);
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
  EndDocument(*c);
  return TRUE;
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

}  // namespace hadrumel
