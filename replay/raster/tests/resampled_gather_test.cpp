// The row gather on its own: device rows built from lists of source bytes
// of every shape a resolution pair gives (and some it does not), against the
// rule that each device pixel is its source pixel's three bytes in reverse
// order. Rows end exactly at the last byte they may read; on Linux that byte
// is the last before an unreadable page, so any read past it faults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gather_levels.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace raster::testing {
namespace {

// `size` readable bytes that end where the readable memory ends.
class EdgeRow {
 public:
  explicit EdgeRow(size_t size) : size_(size) {
#ifdef __linux__
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (size + page - 1) / page * page + page;
    void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      span_ = 0;
    } else {
      base_ = static_cast<uint8_t*>(m);
      mprotect(base_ + span_ - page, page, PROT_NONE);
      data_ = base_ + span_ - page - size;
    }
#endif
    if (data_ == nullptr) {
      fallback_.resize(size);
      data_ = fallback_.data();
    }
  }
  ~EdgeRow() {
#ifdef __linux__
    if (base_ != nullptr) munmap(base_, span_);
#endif
  }
  EdgeRow(const EdgeRow&) = delete;
  EdgeRow& operator=(const EdgeRow&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* data_ = nullptr;
  uint8_t* base_ = nullptr;
  size_t span_ = 0;
  std::vector<uint8_t> fallback_;
};

struct Shape {
  const char* name;
  // The source byte of device column c.
  std::function<int32_t(size_t c, std::mt19937& rng, int32_t previous)> byte;
};

const Shape kShapes[] = {
    {"one_to_one", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(3 * c); }},
    {"halving", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(6 * c); }},
    {"doubling", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(3 * (c / 2)); }},
    // 600 -> 360: journal pixel 5k/3 rounded.
    {"five_to_three", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(3 * ((5 * c + 1) / 3)); }},
    {"quartering", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(12 * c); }},
    // Ten pixels apart: five device pixels reach past 128 source bytes.
    {"tenth", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(30 * c); }},
    // Further apart than one register holds.
    {"sparse", [](size_t c, std::mt19937&, int32_t) { return static_cast<int32_t>(66 * c); }},
    {"random_steps",
     [](size_t c, std::mt19937& rng, int32_t previous) {
       return c == 0 ? static_cast<int32_t>(3 * (rng() % 5))
                     : previous + 3 * static_cast<int32_t>(std::uniform_int_distribution<int>(0, 12)(rng));
     }},
};

class RowGatherTest : public GatherLevelTest {};

TEST_P(RowGatherTest, RowsOfEveryShapeEndAtTheirLastByte) {
  const uint32_t seed = 2024;
  std::mt19937 rng(seed);
  RowGatherer gatherer;  // one for all cases: each plan replaces the last
  for (const Shape& shape : kShapes) {
    for (const size_t n : {1, 2, 4, 5, 7, 20, 21, 22, 42, 43, 64, 101, 300}) {
      for (const int extra : {0, 1, 17, 130}) {
        std::vector<int32_t> bytes(n);
        for (size_t c = 0; c < n; ++c) bytes[c] = shape.byte(c, rng, c ? bytes[c - 1] : 0);
        const size_t held = static_cast<size_t>(bytes[n - 1]) + 3 + static_cast<size_t>(extra);
        EdgeRow row(held);
        for (size_t i = 0; i < held; ++i) row.data()[i] = static_cast<uint8_t>(rng());
        const size_t guard = 80;
        std::vector<uint8_t> out(guard + 3 * n + guard, 0xA5);
        gatherer.Plan(bytes.data(), n, GetParam());
        gatherer.Gather(row.data(), held, out.data() + guard);
        std::vector<uint8_t> expected(out.size(), 0xA5);
        for (size_t c = 0; c < n; ++c)
          for (int k = 0; k < 3; ++k) expected[guard + 3 * c + k] = row.data()[bytes[c] + 2 - k];
        ASSERT_EQ(out, expected) << shape.name << " n=" << n << " extra=" << extra << " seed=" << seed;
      }
    }
  }
}

TEST_P(RowGatherTest, NextRowHintChangesNothing) {
  // Two rows in one buffer; the first gathered with the second as the hint.
  std::vector<int32_t> bytes(50);
  for (size_t c = 0; c < bytes.size(); ++c) bytes[c] = static_cast<int32_t>(6 * c);
  const size_t stride = 6 * bytes.size();
  EdgeRow rows(2 * stride);
  for (size_t i = 0; i < rows.size(); ++i) rows.data()[i] = static_cast<uint8_t>(i * 7 + 1);
  RowGatherer gatherer;
  gatherer.Plan(bytes.data(), bytes.size(), GetParam());
  std::vector<uint8_t> out(3 * bytes.size());
  gatherer.Gather(rows.data(), rows.size(), out.data(), rows.data() + stride);
  for (size_t c = 0; c < bytes.size(); ++c)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(out[3 * c + k], rows.data()[6 * c + 2 - k]) << c;
}

INSTANTIATE_TEST_SUITE_P(Levels, RowGatherTest, RASTER_ALL_GATHER_LEVELS);

}  // namespace
}  // namespace raster::testing
