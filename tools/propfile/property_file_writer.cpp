#include "property_file_writer.h"

#include <fstream>

namespace propfile {

Bytes PropertyFileBytes(const Bytes& devmode, const Header& header) {
  Bytes out(kHeaderSize, 0);
  out[0] = static_cast<uint8_t>(header.magic[0]);
  out[1] = static_cast<uint8_t>(header.magic[1]);
  out[2] = static_cast<uint8_t>(header.offset);
  out[3] = static_cast<uint8_t>(header.offset >> 8);
  out[4] = static_cast<uint8_t>(header.version);
  out[5] = static_cast<uint8_t>(header.version >> 8);
  // An offset inside the header is written as it is: the DEVMODE then
  // follows the header, and a reader that honours the offset reads header
  // bytes as DEVMODE bytes.
  if (header.offset > out.size()) out.resize(header.offset, 0xCC);
  out.insert(out.end(), devmode.begin(), devmode.end());
  return out;
}

bool WriteBytes(const std::string& host_path, const Bytes& bytes) {
  std::ofstream f(host_path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace propfile
