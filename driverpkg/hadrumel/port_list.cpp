// The system's ports (ordinal 14), at the spooler's two record levels, with
// the two-call size protocol: asked with too small a buffer, the call fails
// with ERROR_INSUFFICIENT_BUFFER and says how many bytes the records and
// their texts need.
#include <cstring>
#include <vector>

#include "hadrumel.h"
#include "port_store.h"
#include "records/channel_records.h"

namespace {

constexpr char kMonitor[] = "Local Port";

size_t RecordSize(DWORD level) { return level == 1 ? sizeof(ChannelPortRecord1) : sizeof(ChannelPortRecord2); }

}  // namespace

extern "C" {

BOOL WINAPI EnumChannelPorts(const char*, DWORD level, void* buffer, DWORD size, DWORD* needed, DWORD* count) {
  if (!needed || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *count = 0;
  if (level != 1 && level != 2) {
    SetLastError(channel_record::kErrorInvalidLevel);
    return FALSE;
  }
  const hadrumel::PortList list = hadrumel::ReadPorts();
  if (list.fail[level] != 0) {
    SetLastError(list.fail[level]);
    return FALSE;
  }
  // The records first, then their texts.
  size_t need = list.ports.size() * RecordSize(level);
  for (const std::string& p : list.ports) {
    need += p.size() + 1;
    if (level == 2) need += 2 * (sizeof(kMonitor));
  }
  *needed = static_cast<DWORD>(need);
  if (need > 0 && (!buffer || size < need)) {
    SetLastError(channel_record::kErrorInsufficientBuffer);
    return FALSE;
  }
  auto* bytes = static_cast<char*>(buffer);
  char* text = bytes + list.ports.size() * RecordSize(level);
  auto put = [&](const char* s) {
    char* at = text;
    const size_t n = std::strlen(s) + 1;
    std::memcpy(at, s, n);
    text += n;
    return at;
  };
  for (size_t i = 0; i < list.ports.size(); ++i) {
    if (level == 1) {
      ChannelPortRecord1 r{};
      r.port_name = put(list.ports[i].c_str());
      std::memcpy(bytes + i * sizeof(r), &r, sizeof(r));
    } else {
      ChannelPortRecord2 r{};
      r.port_name = put(list.ports[i].c_str());
      r.monitor_name = put(kMonitor);
      r.description = put(kMonitor);
      r.port_type = channel_record::kPortWrite;
      std::memcpy(bytes + i * sizeof(r), &r, sizeof(r));
    }
  }
  *count = static_cast<DWORD>(list.ports.size());
  return TRUE;
}

}  // extern "C"
