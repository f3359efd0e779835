// The stand-in raster engine's order of calls, called by ordinal as the
// library calls it: a page takes its lines once each from line 0, inside its
// length, one final call at the page length, then the close; a call out of
// that order, or on a handle that is not open, answers 0 and writes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module_binders.h"
#include "platform/testing.h"
#include "printer_data.h"
#include "records/raster_engine.h"

namespace brostain {
namespace {

#ifdef _WIN32
constexpr const char* kEngineFile = "OV650RE.dll";
#else
constexpr const char* kEngineFile = "OV650RE.so";
#endif

// The engine's output, every chunk joined.
struct Written {
  std::vector<uint8_t> bytes;
  bool refuse = false;
  static int WINAPI Write(const void* data, int length, int, void* stream) {
    auto* w = static_cast<Written*>(stream);
    if (w->refuse) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    w->bytes.insert(w->bytes.end(), p, p + length);
    return 1;
  }
};

enum Op { kOpen, kLines, kBlank, kFinal, kClose, kStaleLines, kStaleClose };

struct Step {
  Op op;
  uint32_t first = 0, count = 0;
  int answer = 1;
};

class EngineOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule(kEngineFile);
    engine_ = std::make_unique<EngineBinding>("OV650RE.DLL");
  }

  // One ink, one byte a line, a page of 4 lines.
  int Open() {
    output_.stream = &written_;
    output_.write = &Written::Write;
    output_.resource_type = 3000;
    output_.page_height = 4;
    output_.configuration = -1;
    descriptor_.page_height = &output_.page_height;
    return engine_->open(&handle_, 0, 720, 720, 0, 0x40, 0, 1, 4, &output_, &descriptor_);
  }
  int Lines(uint32_t first, uint32_t count, bool data, bool final_call = false) {
    EngineLineDescriptor d{};
    d.bytes_per_line = 1;
    d.first_line = first;
    d.line_count = count;
    if (data) d.planes[0] = dots_;
    const EngineLineBlock block{1, &d};
    return engine_->lines(handle_, &block, final_call ? 1 : 0, 1, data ? 0 : 1);
  }
  int Run(const Step& s) {
    switch (s.op) {
      case kOpen: return Open();
      case kLines: return Lines(s.first, s.count, true);
      case kBlank: return Lines(s.first, s.count, false);
      case kFinal: return Lines(s.first, 0, false, true);
      case kClose: {
        const int answer = engine_->close(handle_);
        stale_ = handle_;
        handle_ = nullptr;
        return answer;
      }
      case kStaleLines: {
        // The handle the engine gave and then closed: never reached again.
        void* keep = handle_;
        handle_ = stale_;
        const int answer = Lines(s.first, s.count, false);
        handle_ = keep;
        return answer;
      }
      case kStaleClose: return engine_->close(stale_);
    }
    return -1;
  }

  platform::testing::ScopedWindowsRoot root_;
  std::unique_ptr<EngineBinding> engine_;
  Written written_;
  EngineOutputBlock output_{};
  EngineDescriptorBlock descriptor_{};
  void* handle_ = nullptr;
  void* stale_ = nullptr;
  uint8_t dots_[2] = {0x80, 0x01};
};

TEST_F(EngineOrder, CallsOutOfOrderAreRefused) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls;  // what the engine wrote
  } cases[] = {
      {"InOrder",
       {{kOpen}, {kLines, 0, 2}, {kBlank, 2, 1}, {kLines, 3, 1}, {kFinal, 4}, {kClose}},
       {"open", "lines 0 2", "blank 2 1", "lines 3 1", "final 4", "close"}},
      {"RepeatedLines",
       {{kOpen}, {kLines, 0, 2}, {kLines, 0, 2, 0}, {kLines, 2, 2}, {kFinal, 4}, {kClose}},
       {"open", "lines 0 2", "lines 2 2", "final 4", "close"}},
      {"LinesAheadOfTheirTurn",
       {{kOpen}, {kLines, 2, 2, 0}, {kBlank, 1, 1, 0}, {kBlank, 0, 4}, {kFinal, 4}, {kClose}},
       {"open", "blank 0 4", "final 4", "close"}},
      {"BlankRunPastThePage",
       {{kOpen}, {kLines, 0, 2}, {kBlank, 2, 3, 0}, {kBlank, 2, 0xFFFFFFFFu, 0}, {kFinal, 4}, {kClose}},
       {"open", "lines 0 2", "final 4", "close"}},
      {"LinesPastThePage",
       {{kOpen}, {kBlank, 0, 3}, {kLines, 3, 2, 0}, {kLines, 3, 1}, {kFinal, 4}, {kClose}},
       {"open", "blank 0 3", "lines 3 1", "final 4", "close"}},
      {"WrongLastLine",
       {{kOpen}, {kFinal, 3, 0, 0}, {kFinal, 5, 0, 0}, {kFinal, 4}, {kClose}},
       {"open", "final 4", "close"}},
      // After the final call the page takes nothing but its close.
      {"BandsAfterThePageEnd",
       {{kOpen}, {kBlank, 0, 2}, {kFinal, 4}, {kBlank, 2, 2, 0}, {kLines, 2, 1, 0}, {kFinal, 4, 0, 0}, {kClose}},
       {"open", "blank 0 2", "final 4", "close"}},
      // Closed before its final call: the page is abandoned and its handle
      // gone.
      {"CloseBeforeTheFinalCall", {{kOpen}, {kBlank, 0, 4}, {kClose, 0, 0, 0}, {kStaleLines, 4, 0, 0}},
       {"open", "blank 0 4"}},
      {"CallsAfterTheClose",
       {{kOpen}, {kFinal, 4}, {kClose}, {kStaleLines, 0, 1, 0}, {kStaleClose, 0, 0, 0}},
       {"open", "final 4", "close"}},
      // A handle never opened: the lines of a page before its open.
      {"LinesBeforeTheOpen", {{kLines, 0, 1, 0}, {kFinal, 4, 0, 0}, {kClose, 0, 0, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    written_ = Written{};
    handle_ = nullptr;
    // A handle this engine never gave: an address of the test's own.
    stale_ = &written_;
    if (c.steps.front().op != kOpen) handle_ = &descriptor_;
    for (size_t n = 0; n < c.steps.size(); ++n) EXPECT_EQ(Run(c.steps[n]), c.steps[n].answer) << "step " << n;
    rasterdecode::DecodedStream d;
    std::string error;
    rasterdecode::DecodePrinterData(written_.bytes, &d, &error);
    EXPECT_EQ(d.pages.empty() ? std::vector<std::string>{} : d.pages[0].calls, c.calls) << error;
    if (handle_ && c.steps.front().op == kOpen) engine_->close(handle_);
  }
}

TEST_F(EngineOrder, RefusedBytesTakeNothing) {
  // The callback refuses a lines call and the final call: the page stays
  // where it was, and the same calls succeed once the bytes are taken.
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(Lines(0, 2, true), 1);
  written_.refuse = true;
  EXPECT_EQ(Lines(2, 2, true), 0);
  EXPECT_EQ(Lines(4, 0, false, true), 0);
  written_.refuse = false;
  EXPECT_EQ(Lines(2, 2, true), 1);
  EXPECT_EQ(Lines(4, 0, false, true), 1);
  EXPECT_EQ(engine_->close(handle_), 1);
  rasterdecode::DecodedStream d;
  std::string error;
  ASSERT_TRUE(rasterdecode::DecodePrinterData(written_.bytes, &d, &error)) << error;
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].calls, (std::vector<std::string>{"open", "lines 0 2", "lines 2 2", "final 4", "close"}));
  // 0x80 0x01 as lines 2 and 3: dot 0 of line 2, dot 7 of line 3.
  EXPECT_EQ(d.pages[0].DotAt(0, 0, 2), 1);
  EXPECT_EQ(d.pages[0].DotAt(0, 7, 3), 1);
  EXPECT_EQ(d.pages[0].DotAt(0, 0, 3), 0);
}

}  // namespace
}  // namespace brostain
