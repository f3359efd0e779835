// Shared fixtures of the raster-output tests: a spool-out callback that keeps
// every chunk, model tables held in memory, job records built field by field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "module_binders.h"
#include "platform/win32.h"
#include "print_settings.h"

namespace brostain::testing {

using Bytes = std::vector<uint8_t>;

// Every callback call, as it came; refuses the call numbered `fail_at` (from
// 1) and every one after it when `fail_after` is set.
struct Capture {
  std::vector<Bytes> chunks;
  int fail_at = 0;
  bool fail_after = false;
  int calls = 0;

  static int WINAPI Callback(void* context, const void* bytes, DWORD length) {
    auto* c = static_cast<Capture*>(context);
    ++c->calls;
    if (c->fail_at && (c->calls == c->fail_at || (c->fail_after && c->calls > c->fail_at))) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    c->chunks.emplace_back(p, p + length);
    return 1;
  }
  Bytes All() const {
    Bytes all;
    for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
    return all;
  }
};

inline Bytes Words(std::initializer_list<int> words) {
  Bytes b;
  for (int w : words) b.push_back(static_cast<uint8_t>(w)), b.push_back(static_cast<uint8_t>(w >> 8));
  return b;
}

inline Bytes WordsOf(const std::vector<int>& words) {
  Bytes b;
  for (int w : words) b.push_back(static_cast<uint8_t>(w)), b.push_back(static_cast<uint8_t>(w >> 8));
  return b;
}

// Tables by (id, type), given out with their exact size; counts finds and
// releases so that a test sees every table handed back.
class MemoryTables : public ResourceSource {
 public:
  void Set(int id, Bytes bytes, int type = 3000) { tables_[{type, id}] = std::move(bytes); }
  void Remove(int id, int type = 3000) { tables_.erase({type, id}); }
  ResourceBytes Find(int id, int type) const override {
    auto it = tables_.find({type, id});
    if (it == tables_.end()) return {};
    ++outstanding_;
    ResourceBytes b;
    // A table of 0 bytes still has an address.
    b.data = it->second.empty() ? reinterpret_cast<const uint8_t*>(&empty_) : it->second.data();
    b.size = static_cast<uint32_t>(it->second.size());
    return b;
  }
  void Release(const ResourceBytes&) const override { --outstanding_; }
  int outstanding() const { return outstanding_; }

 private:
  std::map<std::pair<int, int>, Bytes> tables_;
  mutable int outstanding_ = 0;
  uint32_t empty_ = 0;
};

// A job record of 92 bytes, written by offset.
struct JobRecordBytes {
  uint8_t b[92] = {};
  JobRecordBytes() {
    Set16(0, 1);
    Set(10, 720), Set(14, 720), Set(18, 720), Set(22, 720);
    Set16(90, 0xFFFF);
  }
  JobRecordBytes& Set(size_t offset, int32_t v) {
    std::memcpy(b + offset, &v, 4);  // the test hosts are little-endian
    return *this;
  }
  JobRecordBytes& Set16(size_t offset, uint16_t v) {
    b[offset] = static_cast<uint8_t>(v), b[offset + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  JobBytes Copy() const { return JobBytes::Copy(b); }
};

inline std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t v : b) {
    std::snprintf(buf, sizeof(buf), "%02X ", v);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace brostain::testing
