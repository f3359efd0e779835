// Whether a job's printer runs the driver package's own print processor
// (driver item 30), which reads restart data: asked of the printer itself,
// or of the server that shares it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/channel_query.h"
#include "output/port_writers.h"

namespace varnokel {
namespace {

const OutputModeRecord kQueryMode{kOutputModeVersion, 1};
constexpr DWORD kEnumByNameShared = 0x28;

bool PrintsDirectly(DWORD attributes) { return (attributes & channel_record::kPrinterDirect) != 0; }

}  // namespace

bool GetPrintProcessor(const char* printer, std::string* out) {
  if (!printer || !out) return false;
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer, &handle, nullptr, &kQueryMode)) return false;
  std::vector<BYTE> buffer;
  const bool ok = QueryRecord(
      [&](void* b, DWORD size, DWORD* needed) { return channel.GetChannelPrinter(handle, 2, b, size, needed); },
      &buffer, sizeof(ChannelPrinterRecord));
  channel.ClosePrinterChannel(handle);
  if (!ok) return false;
  ChannelPrinterRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  if (PrintsDirectly(record.attributes)) return false;
  *out = record.print_processor ? record.print_processor : "";
  return true;
}

bool UsesDriverPrintProcessor(const char* printer) {
  std::string processor;
  if (!GetPrintProcessor(printer, &processor)) return false;
  const std::string ours = ReadDriverItem(printer, kItemPrintProcessor);
  return !ours.empty() && processor == ours;
}

bool SharedPrinterUsesDriverPrintProcessor(const char* name, const char* printer) {
  if (!name || !printer) return false;
  const std::string text = name;
  // The server part: two backslashes and the server's name.
  size_t third = std::string::npos;
  for (size_t at = 0, seen = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && ++seen == 3) {
      third = at;
      break;
    }
  }
  if (third == std::string::npos) return false;
  const std::string server = text.substr(0, third);
  // Shares are listed in capitals: the name after the server, with a-z
  // made upper case and the bytes of double-byte characters left alone.
  std::string upper = text;
  for (size_t at = third + 1; at < upper.size(); ++at) {
    const auto c = static_cast<BYTE>(upper[at]);
    if (IsDBCSLeadByte(c)) {
      ++at;
    } else if (c >= 'a' && c <= 'z') {
      upper[at] = static_cast<char>(c - 'a' + 'A');
    }
  }
  SpoolChannelBinding channel;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!QueryRecord(
          [&](void* b, DWORD size, DWORD* needed) {
            return channel.EnumChannelPrinters(kEnumByNameShared, server.c_str(), 2, b, size, needed, &count);
          },
          &buffer, sizeof(ChannelPrinterRecord))) {
    return false;
  }
  const std::string ours = ReadDriverItem(printer, kItemPrintProcessor);
  if (ours.empty()) return false;
  const size_t entries = std::min<size_t>(count, buffer.size() / sizeof(ChannelPrinterRecord));
  for (size_t i = 0; i < entries; ++i) {
    ChannelPrinterRecord record;
    std::memcpy(&record, buffer.data() + i * sizeof(record), sizeof(record));
    if (!record.server_name || !record.share_name || !record.print_processor) continue;
    const std::string shared = std::string(record.server_name) + "\\" + record.share_name;
    if (shared == upper && ours == record.print_processor) return !PrintsDirectly(record.attributes);
  }
  return false;
}

}  // namespace varnokel
