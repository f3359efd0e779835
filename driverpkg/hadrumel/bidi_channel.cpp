// The bidirectional channel calls of the spool channel stand-in (ordinals
// 201-207). A list handle holds what the store said when it was opened;
// channels are numbered from 1 per list.
#include <cstring>
#include <new>
#include <string>

#include "bidi_store.h"

namespace {

constexpr uint32_t kListMagic = 0x4C494442;  // "BDIL"

struct BidiList {
  uint32_t magic = kListMagic;
  std::string printer;
  hadrumel::BidiPrinter data;
  int open_channel = 0;  // the one open channel, 0 = none
  uint32_t open_type = 0;
  size_t read_at = 0;    // bytes of the reply read so far on the channel
};

BidiList* ListOf(HBIDILIST h) {
  auto* l = static_cast<BidiList*>(h);
  return l && l->magic == kListMagic ? l : nullptr;
}

int Fail(const BidiList& l, int call) { return l.data.fail[call - 200]; }

}  // namespace

extern "C" {

int WINAPI OpenBidiChannels(const char* printer, int, HBIDILIST* out) {
  if (!out || !printer) return kBidiParameter;
  *out = nullptr;
  auto* l = new (std::nothrow) BidiList;
  if (!l) return kBidiInitialize;
  l->printer = printer;
  if (!hadrumel::ReadPrinter(printer, &l->data)) {
    delete l;
    return kBidiPrinter;
  }
  if (int code = Fail(*l, 201)) {
    delete l;
    return code;
  }
  *out = l;
  return 0;
}

void WINAPI CloseBidiChannels(HBIDILIST list) {
  BidiList* l = ListOf(list);
  if (!l) return;
  l->magic = 0;
  delete l;
}

int WINAPI GetBidiVersion(void) { return 1; }

int WINAPI ListBidiChannels(HBIDILIST list, int, const char*, BidiChannelInfo* buffer, DWORD* size) {
  BidiList* l = ListOf(list);
  if (!l) return kBidiHandle;
  if (!size) return kBidiParameter;
  if (int code = Fail(*l, 204)) return code;
  size_t n = l->data.channels.size();
  if (!buffer) {
    *size = static_cast<DWORD>(n * sizeof(BidiChannelInfo));
    return kBidiBufferSize;
  }
  if (l->data.shorten[4] >= 0 && n > static_cast<size_t>(l->data.shorten[4])) n = static_cast<size_t>(l->data.shorten[4]);
  if (*size < n * sizeof(BidiChannelInfo)) return kBidiBufferSize;
  // An empty list has no entries to copy (and may have no storage at all).
  if (n > 0) std::memcpy(buffer, l->data.channels.data(), n * sizeof(BidiChannelInfo));
  return static_cast<int>(n);
}

int WINAPI OpenBidiChannel(HBIDILIST list, int, const char*, uint32_t type) {
  BidiList* l = ListOf(list);
  if (!l) return kBidiHandle;
  if (int code = Fail(*l, 205)) return code;
  if (l->open_channel) return kBidiBusy;
  for (const auto& c : l->data.channels) {
    if (c.type == type) {
      l->open_channel = 1;
      l->open_type = type;
      l->read_at = 0;
      return l->open_channel;
    }
  }
  return kBidiChannelNotSupported;
}

void WINAPI CloseBidiChannel(HBIDILIST list, int channel) {
  BidiList* l = ListOf(list);
  if (l && channel == l->open_channel) l->open_channel = 0;
}

int WINAPI ReadBidiReply(HBIDILIST list, int channel, char* buffer, DWORD* length) {
  BidiList* l = ListOf(list);
  if (!l || channel <= 0 || channel != l->open_channel) return kBidiHandle;
  if (!length) return kBidiParameter;
  if (int code = Fail(*l, 207)) return code;
  const std::string& reply = l->data.reply;
  if (!buffer) {
    *length = static_cast<DWORD>(reply.size());
    return kBidiBufferSize;
  }
  size_t n = reply.size() < *length ? reply.size() : *length;
  if (l->data.shorten[7] >= 0 && n > static_cast<size_t>(l->data.shorten[7])) n = static_cast<size_t>(l->data.shorten[7]);
  std::memcpy(buffer, reply.data(), n);
  return static_cast<int>(n);
}

}  // extern "C"
