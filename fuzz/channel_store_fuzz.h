// The spool channel stand-in's fuzz entry, also run by its corpus test, which
// checks what the channel and its readers made of a sound seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace channel_fuzz {

// The printer whose store and queue folder the entry fills.
inline constexpr char kPrinter[] = "Fuzz Printer";

// Byte 0 of an input: which stores its other bytes fill.
enum Control : uint8_t {
  kSliceSizes = 0x07,     // size of each registry value: 0, 1, 2, 3, 4, 4, 5 or 8 bytes
  kPrinterValues = 0x08,  // the printer's Fail/After/Short7 values
  kBidiValues = 0x10,     // the bidirectional channel's Fail/Short values
  kBidiKey = 0x20,        // the bidirectional channel's key, with Channels and Reply
  kPortList = 0x40,       // the system's port list (the body as its Ports value) and its Fail values
};

struct ChannelResult {
  bool opened = false;            // OpenPrinterChannel succeeded
  uint32_t job = 0;               // StartChannelDoc's job id, 0 when it failed
  int bidi_open = 0;              // OpenBidiChannels' answer
  int channels = -1;              // ListBidiChannels' answer
  std::string reply;              // what ReadBidiReply gave on the first channel
  std::vector<uint32_t> document_ids;  // ReadChannelDocuments, ascending
  std::string first_name;         // the first document's Name
  uint64_t job_bytes = 0;         // the Bytes of the channel's own document
  std::vector<std::string> ports;  // EnumChannelPorts at level 2 (level 1 when it fails)
};

int RunChannelStore(const uint8_t* data, size_t size, ChannelResult* result);

}  // namespace channel_fuzz
