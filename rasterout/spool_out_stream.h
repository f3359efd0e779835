// Every printer byte of a job goes through one stream: a 0x7FFF-byte buffer
// handed to the caller's spool-out callback when full, when flushed and
// around control packets. Framed, every piece carries a u16 header (its
// length; bit 15 marks the piece that ends a flush) and control packets are
// {0, code}.
#pragma once

#include <cstddef>
#include <cstdint>

#include "helpers.h"
#include "records/raster_job.h"

namespace brostain {

// Control codes around the command sequences.
enum ControlCode : uint16_t {
  kControlJobEndBegin = 1,
  kControlJobEndDone = 2,
  kControlPageEndBegin = 3,
  kControlPageEndDone = 4,
  kControlJobStartBegin = 9,
  kControlJobStartDone = 10,
};

class SpoolOutStream {
 public:
  static constexpr uint32_t kBufferSize = 0x7FFF;

  // "Memory Allocation Exception" when the buffer cannot be had.
  SpoolOutStream(bool framed, SpoolOutCallbackProc callback, void* context);
  SpoolOutStream(const SpoolOutStream&) = delete;
  SpoolOutStream& operator=(const SpoolOutStream&) = delete;

  // Each raises "Spooler Exception" when the callback refuses bytes. After a
  // refusal the stream stays failed: the printer data has a hole, so nothing
  // more is sent.
  void Write(const void* bytes, size_t length);
  void Flush();
  void Control(uint16_t code);

  bool framed() const { return framed_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t used() const { return used_; }

  // The raster engine's write function: stdcall (bytes, length, flush flag,
  // stream); 1 when done, 0 on any failure, never a throw.
  static int WINAPI EngineWriteCallback(const void* bytes, int length, int flush, void* stream);

 private:
  void Send(const void* bytes, size_t length);
  void PutHeader(uint16_t value);

  SpoolOutCallbackProc callback_;
  void* context_;
  uint32_t used_ = 0;
  bool framed_;
  uint32_t header_size_;
  uint32_t capacity_;
  GlobalBytes buffer_;
  bool failed_ = false;
};

}  // namespace brostain
