// Helpers of the output side's tests: a job whose names and settings the
// test sets (for the port writers and the restart data without a job
// controller), a clock whose waits take no real time, and readers of what
// the spool channel stand-in's printer received.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channel_store.h"
#include "output/output_job.h"
#include "tests/spool_fixture.h"

namespace varnokel::testing {

class FakeOutputJob : public OutputJob {
 public:
  std::string printer = kPrinter;
  std::string document = "Report 1";
  std::string port = "LPT1:";
  std::string folder = std::string(kSpool) + "\\";
  int port_kind = 100;
  bool queue_writer_option = false;
  uint32_t print_option_flags = 0;
  bool stopping = false;
  int copies = 1;
  bool repeat_job = false;
  int sheet_pages = 1;
  int sheet_printed = 1;
  std::vector<DWORD> job_ids;  // every SetOutputJobId

  std::string PrinterName() override { return printer; }
  std::string DocumentName() override { return document; }
  std::string PortName() override { return port; }
  std::string SpoolFolder() override { return folder; }
  int PortKind() override { return port_kind; }
  bool QueueWriterOption() override { return queue_writer_option; }
  uint32_t PrintOptionFlags() override { return print_option_flags; }
  bool IsStopping() override { return stopping; }
  int Copies() override { return copies; }
  bool RepeatJob() override { return repeat_job; }
  int SheetPages() override { return sheet_pages; }
  int SheetPrinted() override { return sheet_printed; }
  void SetOutputJobId(DWORD id) override { job_ids.push_back(id); }
};

// Time passes only when someone waits: each wait moves the clock on by its
// length and then runs `on_sleep`.
class VirtualClock : public OutputClock {
 public:
  DWORD Ticks() override { return now; }
  void Sleep(DWORD ms, HANDLE) override {
    now += ms;
    ++sleeps;
    if (on_sleep) on_sleep();
  }
  DWORD now = 0xFFFFF000;  // four seconds before the tick count wraps
  int sleeps = 0;
  std::function<void()> on_sleep;
};

// Little-endian words and bytes, for the records a test expects.
struct Bytes {
  std::string bytes;
  Bytes& Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
    return *this;
  }
  Bytes& Text(const std::string& t) {
    bytes += t;
    return *this;
  }
  Bytes& Zeros(size_t n) {
    bytes.append(n, '\0');
    return *this;
  }
};

// The printer's channel documents, ascending by id, and one's bytes.
std::vector<hadrumel::ChannelDocument> Documents(const std::string& printer = kPrinter);
std::string DocumentBytes(const hadrumel::ChannelDocument& document);
// Bytes of a file of the Windows tree (empty when it cannot be read).
std::string FileBytes(const std::string& path);

}  // namespace varnokel::testing
