/*
 * Asks a printer over the spool channel for its configuration and turns the answer into a registry
 * record and a result word in the property block. QueryPrinterConfiguration drives the work:
 * BidiChannel opens the channel list, lets ChooseBidiChannel pick an entry and reads one reply,
 * whose body is then parsed and combined with the ink word from the device data. Open has to
 * succeed before Read is called or type() and flags() mean anything. Nothing is stored until a
 * reply has been read and its body found, so an earlier failure changes neither the block nor the
 * registry.
 */
#include "printer_config.h"

#include <string>

#include "bidi_reply.h"
#include "device_data.h"
#include "printer_data.h"
#include "property_accessor.h"
#include "property_block.h"

namespace quillent {
namespace {

template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  // The entry points are looked up by number: MAKEINTRESOURCEA packs the ordinal into the name
  // argument. An ordinal that the library does not export gives a null pointer, which the
  // constructor's bound_ test catches.
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

// The channel library for one query: loaded, bound, and freed (closing what
// is open) when the query ends. A library that cannot be loaded or bound
// leaves every call unbound: the query fails at its first step.
class BidiChannel {
 public:
  explicit BidiChannel(const std::string& printer) : printer_(printer) {
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    if (!module_) return;
    open_list_ = Bind<OpenBidiChannelsProc>(module_, kOrdinalOpenBidiChannels);
    close_list_ = Bind<CloseBidiChannelsProc>(module_, kOrdinalCloseBidiChannels);
    version_ = Bind<GetBidiVersionProc>(module_, kOrdinalGetBidiVersion);
    list_ = Bind<ListBidiChannelsProc>(module_, kOrdinalListBidiChannels);
    open_ = Bind<OpenBidiChannelProc>(module_, kOrdinalOpenBidiChannel);
    close_ = Bind<CloseBidiChannelProc>(module_, kOrdinalCloseBidiChannel);
    read_ = Bind<ReadBidiReplyProc>(module_, kOrdinalReadBidiReply);
    // One missing entry point is enough to leave bound_ false; Open then refuses, so no call goes
    // through a null pointer.
    bound_ = open_list_ && close_list_ && version_ && list_ && open_ && close_ && read_;
  }
  // The order matters: the channel belongs to the list and is closed before it, and the library
  // goes last because both close functions live in it. Both conditions can hold only after Open
  // got past bound_, so the pointers are set here.
  ~BidiChannel() {
    if (channel_ > 0) close_(list_handle_, channel_);
    if (list_open_) close_list_(list_handle_);
    if (module_) FreeLibrary(module_);
  }
  // A copy would close the same handles and free the same module a second time.
  BidiChannel(const BidiChannel&) = delete;
  BidiChannel& operator=(const BidiChannel&) = delete;

  bool Open() {
    if (!bound_) return false;
    if (open_list_(printer_.c_str(), 0, &list_handle_) != 0) return false;
    // Recorded at once, so that each later return false still has the list closed by the
    // destructor.
    list_open_ = true;
    DWORD size = 0;
    // With a null buffer the call is expected to fail with kBidiBufferSize and leave the needed
    // bytes in size; any other answer, success included, ends the query.
    if (list_(list_handle_, 1, printer_.c_str(), nullptr, &size) != kBidiBufferSize) return false;
    // The size comes from the library: a list of more entries than any
    // printer has is refused.
    if (size < sizeof(BidiChannelInfo) || size > 256 * sizeof(BidiChannelInfo)) return false;
    // The division drops a partial entry at the end, so room is computed from the entries really
    // allocated and not from size.
    std::vector<BidiChannelInfo> entries(size / sizeof(BidiChannelInfo));
    DWORD room = static_cast<DWORD>(entries.size() * sizeof(BidiChannelInfo));
    const int n = list_(list_handle_, 1, printer_.c_str(), entries.data(), &room);
    if (n <= 0) return false;
    // The second call may deliver fewer entries than the first announced. The unfilled rest is cut
    // off so that ChooseBidiChannel does not judge it; a larger n never grows the vector.
    if (static_cast<size_t>(n) < entries.size()) entries.resize(static_cast<size_t>(n));
    const int chosen = ChooseBidiChannel(entries);
    if (chosen < 0) return false;
    type_ = entries[static_cast<size_t>(chosen)].type;
    flags_ = entries[static_cast<size_t>(chosen)].flags;
    channel_ = open_(list_handle_, 1, printer_.c_str(), type_);
    return channel_ > 0;
  }

  // Needs a successful Open. *reply is assigned only at the end, so a failed read leaves it as it
  // was.
  bool Read(std::string* reply) {
    DWORD length = 0;
    if (read_(list_handle_, channel_, nullptr, &length) != kBidiBufferSize) return false;
    // A reply of more than 1 MiB (1048576 bytes) is refused before memory is allocated for it.
    if (length > 1u << 20) return false;
    std::string buf(static_cast<size_t>(length) + 1, '\0');
    // The buffer has one byte more than is offered here, so it is not empty even for a length of
    // 0.
    DWORD room = length;
    const int got = read_(list_handle_, channel_, buf.data(), &room);
    if (got < 0) return false;
    // A reply is as long as what was read, never longer than the buffer.
    buf.resize(static_cast<size_t>(got) < length ? static_cast<size_t>(got) : length);
    *reply = buf;
    return true;
  }

  uint32_t type() const { return type_; }
  uint32_t flags() const { return flags_; }

 private:
  std::string printer_;
  HMODULE module_ = nullptr;
  bool bound_ = false;
  OpenBidiChannelsProc open_list_ = nullptr;
  CloseBidiChannelsProc close_list_ = nullptr;
  GetBidiVersionProc version_ = nullptr;
  ListBidiChannelsProc list_ = nullptr;
  OpenBidiChannelProc open_ = nullptr;
  CloseBidiChannelProc close_ = nullptr;
  ReadBidiReplyProc read_ = nullptr;
  HBIDILIST list_handle_ = nullptr;
  bool list_open_ = false;
  int channel_ = 0;
  uint32_t type_ = 0, flags_ = 0;
};

}  // namespace

// Within each pass the order of the list decides, not the order of the types in the test: usable
// entries of types 4 and 0x10000005, listed so, give index 0. The second pass runs only when no
// usable entry has a preferred type.
int ChooseBidiChannel(const std::vector<BidiChannelInfo>& channels) {
  for (size_t i = 0; i < channels.size(); ++i) {
    const uint32_t t = channels[i].type;
    if ((t == 0x10000005 || t == 0x10000003 || t == 4) && (channels[i].flags & kBidiFlagUsable))
      return static_cast<int>(i);
  }
  for (size_t i = 0; i < channels.size(); ++i)
    if (channels[i].type != 0x10000004 && (channels[i].flags & kBidiFlagUsable)) return static_cast<int>(i);
  return -1;
}

int QueryPrinterConfiguration(PropertyBlock& b, PropertyAccessor& a) {
  const std::string printer = a.DeviceName();
  // Lives until the function returns, so type() and flags() can still be read for the result, and
  // each return closes the channel.
  BidiChannel channel(printer);
  std::string reply;
  if (!channel.Open() || !channel.Read(&reply)) return 0;
  size_t body = 0;
  if (!ReplyBody(reply.data(), reply.size(), &body)) return 0;
  BidiReply parsed;
  ParseBidiReply(reply.data() + body, reply.size() - body, &parsed);
  // Stays 0 when there is no device data, and the record and the result are then built with an ink
  // word of 0.
  int16_t ink = 0;
  if (a.device_data()) a.device_data()->HeaderItem(17, &ink);
  const uint16_t ink_word = static_cast<uint16_t>(ink);
  uint8_t record[kConfigRecordSize];
  BuildConfigRecord(parsed, ink_word, record);
  JobMedia job;
  job.source = a.DefaultSource();
  job.paper = a.PaperSize();
  job.media = a.MediaType();
  job.check_trays = (a.BidiFlags() & 1) != 0;
  b.config_result = ConfigurationResult(parsed, ink_word, channel.type(), channel.flags(), job);
  // The registry's error code is not passed on: the 1 below means that the result was computed,
  // not that the value was written.
  WritePrinterData(printer.c_str(), "OVCNF3Data", REG_BINARY, record, kConfigRecordSize);
  return 1;
}

}  // namespace quillent
