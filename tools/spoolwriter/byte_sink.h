// Little-endian byte assembly for the writers: every field is placed by
// value, byte by byte, so the files are the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spoolwriter {

class ByteSink {
 public:
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void Bytes(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

  void PatchU16(size_t at, uint16_t v) {
    bytes_.at(at) = static_cast<uint8_t>(v);
    bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
  void PatchU32(size_t at, uint32_t v) {
    PatchU16(at, static_cast<uint16_t>(v));
    PatchU16(at + 2, static_cast<uint16_t>(v >> 16));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes the bytes to a host path; throws std::runtime_error on failure.
void SaveFile(const std::string& host_path, const std::vector<uint8_t>& bytes);

}  // namespace spoolwriter
