/*
 * Stores in the registry, one key per printer, the answers that the bidirectional channel calls
 * give. The setters write or remove one value at a time through Write and Remove, and ReadPrinter
 * collects a printer's values into a BidiPrinter in one pass. OpenBidiChannels takes that copy
 * once per list, so a value set later reaches only lists opened afterwards. Writers and reader
 * agree on the key through BidiKey.
 */
#include "bidi_store.h"

#include <cstring>

namespace hadrumel {
namespace {

// Creates the key when it is missing, so setting any value is enough to make ReadPrinter find the
// printer.
LONG Write(const std::string& printer, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, BidiKey(printer).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc;
}

// Opens the key without creating it, so removing a value never makes a printer appear. Removing
// something that was not set returns the registry's error.
LONG Remove(const std::string& printer, const std::string& name) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, BidiKey(printer).c_str(), 0, KEY_SET_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
  return rc;
}

// A value of any size; false when it is missing.
bool Read(HKEY key, const char* name, std::string* out) {
  // The first query only asks for the size; the second fills a string of that size.
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  out->assign(size, '\0');
  if (size == 0) return true;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out->data()), &size) == ERROR_SUCCESS;
}

bool ReadInt(HKEY key, const std::string& name, int* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof(value))
    return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

std::string BidiKey(const std::string& printer) {
  std::string name = printer;
  for (char& c : name)
    if (c == '\\') c = '/';
  return std::string(kBidiStoreKey) + "\\" + name;
}

LONG SetChannels(const std::string& printer, const std::vector<BidiChannelInfo>& channels) {
  std::vector<uint8_t> bytes;
  for (const auto& c : channels) {
    // Shifting puts the low byte first whatever the machine's own byte order: 0x0102 becomes 02 01
    // 00 00.
    for (uint32_t v : {c.type, c.flags})
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return Write(printer, "Channels", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LONG SetReply(const std::string& printer, const std::string& reply) {
  return Write(printer, "Reply", REG_BINARY, reply.data(), static_cast<DWORD>(reply.size()));
}

LONG SetFailure(const std::string& printer, int call, int code) {
  const std::string name = "Fail" + std::to_string(call);
  if (code == 0) return Remove(printer, name);
  const DWORD v = static_cast<DWORD>(code);
  return Write(printer, name.c_str(), REG_DWORD, &v, sizeof(v));
}

LONG SetShort(const std::string& printer, int call, int limit) {
  const std::string name = "Short" + std::to_string(call);
  if (limit < 0) return Remove(printer, name);
  const DWORD v = static_cast<DWORD>(limit);
  return Write(printer, name.c_str(), REG_DWORD, &v, sizeof(v));
}

LONG RemovePrinter(const std::string& printer) { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, BidiKey(printer).c_str()); }

// Appends to the channel list and leaves fields without a stored value alone, so `out` should be
// freshly constructed to get the defaults.
bool ReadPrinter(const std::string& printer, BidiPrinter* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, BidiKey(printer).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  std::string channels;
  if (Read(key, "Channels", &channels)) {
    const auto* p = reinterpret_cast<const uint8_t*>(channels.data());
    // Only whole 8-byte entries are taken: 20 bytes give two channels and the last 4 are ignored.
    for (size_t at = 0; at + 8 <= channels.size(); at += 8) {
      BidiChannelInfo c;
      // The top byte is widened to unsigned before the shift, since a byte promotes to int and 24
      // bits could run into its sign.
      c.type = static_cast<uint32_t>(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16)) | (uint32_t{p[at + 3]} << 24);
      c.flags = static_cast<uint32_t>(p[at + 4] | (p[at + 5] << 8) | (p[at + 6] << 16)) | (uint32_t{p[at + 7]} << 24);
      out->channels.push_back(c);
    }
  }
  Read(key, "Reply", &out->reply);
  for (int call : {201, 204, 205, 207}) {
    // A failure is a negative code: any other value would read as a success
    // that listed or read more than the caller's buffer holds.
    int code = 0;
    if (ReadInt(key, "Fail" + std::to_string(call), &code) && code < 0) out->fail[call - 200] = code;
    ReadInt(key, "Short" + std::to_string(call), &out->shorten[call - 200]);
  }
  RegCloseKey(key);
  return true;
}

}  // namespace hadrumel
