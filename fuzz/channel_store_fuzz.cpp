// Feeds arbitrary bytes to the spool channel stand-in's readers: its store of
// failures and short writes (registry values of any size and type), the
// bidirectional channel's key (channel list, reply, failures), and a document
// description file in the printer's queue folder. The channel library is
// loaded by name and its calls made as a printer driver makes them; then the
// queue's description files are read back as the tests read them. Byte 0 says
// which stores the other bytes fill (see channel_store_fuzz.h). Nothing may
// crash, hang or take memory the input does not account for.
#include "channel_store_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "bidi_store.h"
#include "channel_store.h"
#include "hadrumel.h"
#include "job_store.h"
#include "port_store.h"
#include "records/channel_records.h"
#include "platform/testing.h"
#include "registry_edit.h"

namespace channel_fuzz {
namespace {

template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

struct Library {
  platform::testing::ScopedWindowsRoot root;
  HMODULE module = nullptr;
  OpenPrinterChannelProc open = nullptr;
  ClosePrinterChannelProc close = nullptr;
  StartChannelDocProc start = nullptr;
  EndChannelDocProc end = nullptr;
  WriteChannelProc write = nullptr;
  OpenBidiChannelsProc open_list = nullptr;
  CloseBidiChannelsProc close_list = nullptr;
  ListBidiChannelsProc list = nullptr;
  OpenBidiChannelProc open_bidi = nullptr;
  CloseBidiChannelProc close_bidi = nullptr;
  ReadBidiReplyProc read = nullptr;
  EnumChannelPortsProc ports = nullptr;

  Library() {
    root.InstallModule("Hadrumel.so");
    hadrumel::SetQueueFolder(root.host_root() + "\\queue");
    CreateDirectoryA((root.host_root() + "\\queue").c_str(), nullptr);
    // Only a printer the system has opens.
    hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter{});
    module = LoadLibraryA(kSpoolChannelLibrary);
    if (module == nullptr) return;
    namespace o = hadrumel_ordinal;
    open = Bind<OpenPrinterChannelProc>(module, o::kOpenPrinterChannel);
    close = Bind<ClosePrinterChannelProc>(module, o::kClosePrinterChannel);
    start = Bind<StartChannelDocProc>(module, o::kStartChannelDoc);
    end = Bind<EndChannelDocProc>(module, o::kEndChannelDoc);
    write = Bind<WriteChannelProc>(module, o::kWriteChannel);
    open_list = Bind<OpenBidiChannelsProc>(module, kOrdinalOpenBidiChannels);
    close_list = Bind<CloseBidiChannelsProc>(module, kOrdinalCloseBidiChannels);
    list = Bind<ListBidiChannelsProc>(module, kOrdinalListBidiChannels);
    open_bidi = Bind<OpenBidiChannelProc>(module, kOrdinalOpenBidiChannel);
    close_bidi = Bind<CloseBidiChannelProc>(module, kOrdinalCloseBidiChannel);
    read = Bind<ReadBidiReplyProc>(module, kOrdinalReadBidiReply);
    ports = Bind<EnumChannelPortsProc>(module, o::kEnumChannelPorts);
  }
  bool ok() const {
    return open && close && start && end && write && open_list && close_list && list && open_bidi && close_bidi &&
           read && ports;
  }
};

Library& TheLibrary() {
  static Library* library = new Library();
  return *library;
}

// The names get consecutive slices of the body, each of `slice` bytes while
// the body lasts: a DWORD when it has four bytes, else binary.
void SetSlices(fuzz_registry::RegistryEdit& edit, const std::string& key, std::initializer_list<const char*> names,
               size_t slice, const uint8_t* body, size_t size) {
  size_t at = 0;
  for (const char* name : names) {
    if (at + slice > size) return;
    edit.SetValue(key, name, slice == 4 ? REG_DWORD : REG_BINARY, body + at, slice);
    at += slice;
  }
}

// Whatever an earlier input left in the printer's queue folder goes first.
void EmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") DeleteFileA((folder + "\\" + name).c_str());
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

// The port list at `level` through the two calls; every text must lie in
// the caller's buffer.
bool ListPorts(Library& lib, DWORD level, std::vector<std::string>* names) {
  DWORD needed = 0, count = 0;
  if (lib.ports(nullptr, level, nullptr, 0, &needed, &count)) return true;
  if (GetLastError() != channel_record::kErrorInsufficientBuffer || needed > (1u << 24)) return false;
  std::vector<char> buffer(needed);
  if (!lib.ports(nullptr, level, buffer.data(), needed, &needed, &count)) return false;
  const size_t record = level == 1 ? sizeof(ChannelPortRecord1) : sizeof(ChannelPortRecord2);
  if (count * record > buffer.size()) std::abort();
  for (DWORD i = 0; i < count; ++i) {
    char* name = nullptr;
    std::memcpy(&name, buffer.data() + i * record, sizeof(name));
    if (name < buffer.data() || name >= buffer.data() + buffer.size()) std::abort();
    const size_t room = static_cast<size_t>(buffer.data() + buffer.size() - name);
    if (strnlen(name, room) == room) std::abort();
    names->push_back(name);
  }
  return true;
}

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &done, nullptr);
  CloseHandle(file);
  return ok && done == size;
}

}  // namespace

int RunChannelStore(const uint8_t* data, size_t size, ChannelResult* result) {
  Library& lib = TheLibrary();
  if (!lib.ok() || size < 1) return 0;
  ChannelResult r;
  const uint8_t control = data[0];
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;
  static constexpr size_t kSizes[8] = {0, 1, 2, 3, 4, 4, 5, 8};
  const size_t slice = kSizes[control & kSliceSizes];

  // The three keys the input fills, emptied of what the input before put
  // there and filled, in one write of the registry's file.
  fuzz_registry::RegistryEdit edit;
  edit.DeleteKey(hadrumel::ChannelKey(kPrinter));
  edit.DeleteKey(hadrumel::BidiKey(kPrinter));
  edit.DeleteKey(hadrumel::kPortStoreKey);
  const std::string folder = hadrumel::PrinterFolder(kPrinter);
  CreateDirectoryA(folder.c_str(), nullptr);
  EmptyFolder(folder);
  if (control & kPrinterValues) {
    SetSlices(edit, hadrumel::ChannelKey(kPrinter),
              {"Fail1", "Fail2", "Fail3", "Fail4", "Fail7", "After2", "After3", "After4", "After7", "Short7"}, slice,
              body, body_size);
  }
  if (control & kBidiKey) {
    const std::string key = hadrumel::BidiKey(kPrinter);
    edit.SetValue(key, "Channels", REG_BINARY, body, body_size);
    edit.SetValue(key, "Reply", REG_BINARY, body, body_size);
    if (control & kBidiValues) {
      SetSlices(edit, key, {"Short204", "Short207", "Fail204", "Fail205", "Fail207", "Fail201"}, slice, body,
                body_size);
    }
  }
  if (control & kPortList) {
    edit.SetValue(hadrumel::kPortStoreKey, "Ports", REG_MULTI_SZ, body, body_size);
    SetSlices(edit, hadrumel::kPortStoreKey, {"Fail2", "Fail1"}, slice, body, body_size);
  }
  if (!edit.Commit()) return 0;
  // The body as the description of job 1, so that the channel's own
  // document becomes job 2.
  WriteWhole(hadrumel::DescriptionPath(kPrinter, 1), body, body_size);

  HANDLE channel = nullptr;
  if (lib.open(kPrinter, &channel, nullptr, nullptr)) {
    r.opened = true;
    ChannelDocInfo info{"Fuzz sheet", nullptr, "RAW", 0, 0};
    r.job = lib.start(channel, 1, &info);
    if (r.job != 0) {
      DWORD written = 0;
      // One call each: a short-write limit of 0 takes nothing and succeeds.
      lib.write(channel, body, static_cast<DWORD>(body_size < 64 ? body_size : 64), &written);
      lib.write(channel, "end", 3, &written);
      lib.end(channel);
    }
    lib.close(channel);
  }

  HBIDILIST list = nullptr;
  r.bidi_open = lib.open_list(kPrinter, 0, &list);
  if (r.bidi_open == 0 && list != nullptr) {
    DWORD bytes = 0;
    lib.list(list, 0, kPrinter, nullptr, &bytes);
    BidiChannelInfo infos[16] = {};
    DWORD room = sizeof infos;
    r.channels = lib.list(list, 0, kPrinter, infos, &room);
    if (r.channels > static_cast<int>(std::size(infos))) std::abort();
    if (r.channels > 0) {
      const int channel_id = lib.open_bidi(list, 0, kPrinter, infos[0].type);
      if (channel_id > 0) {
        DWORD length = 0;
        lib.read(list, channel_id, nullptr, &length);
        char reply[256];
        length = sizeof reply;
        const int got = lib.read(list, channel_id, reply, &length);
        // More than the buffer holds would be the library's fault.
        if (got > static_cast<int>(sizeof reply)) std::abort();
        if (got > 0) r.reply.assign(reply, static_cast<size_t>(got));
        lib.close_bidi(list, channel_id);
      }
    }
    lib.close_list(list);
  }

  if (!ListPorts(lib, 2, &r.ports)) {
    r.ports.clear();
    ListPorts(lib, 1, &r.ports);
  }

  for (const hadrumel::ChannelDocument& d : hadrumel::ReadChannelDocuments(kPrinter)) {
    if (r.document_ids.empty()) r.first_name = d.name;
    if (d.id == r.job) r.job_bytes = d.bytes;
    r.document_ids.push_back(d.id);
    // Only the queue's own data files: a description may name any path.
    std::vector<uint8_t> bytes;
    if (d.data == hadrumel::QueueDataPath(kPrinter, d.id)) hadrumel::ReadDocumentBytes(d, &bytes);
  }
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace channel_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return channel_fuzz::RunChannelStore(data, size, nullptr);
}
