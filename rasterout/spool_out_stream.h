// Every printer byte of a job goes through one stream: a 0x7FFF-byte buffer
// handed to the caller's spool-out callback when full, when flushed and
// around control packets. Framed, every piece carries a u16 header (its
// length; bit 15 marks the piece that ends a flush) and control packets are
// {0, code}.
//
// A gathering stream hands the same bytes over in fewer calls: its pieces
// are collected, in order, up to the gathering size and go out together
// when that is full and at every flush and control packet, so that a piece
// refused by the callback is reported by the next flush at the latest (the
// page's end, the job's end). Pieces still held when the stream goes are
// handed over first, as the plain stream would already have done.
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
  // The gathering size of a job's stream: 32 full pieces. A callback's
  // cost is mostly per call (a write to the spool channel's file).
  static constexpr uint32_t kJobGatherSize = 32 * kBufferSize;

  // "Memory Allocation Exception" when the buffer (or the gathering buffer
  // of `gather` bytes, 0 for none) cannot be had.
  SpoolOutStream(bool framed, SpoolOutCallbackProc callback, void* context, uint32_t gather = 0);
  ~SpoolOutStream();
  SpoolOutStream(const SpoolOutStream&) = delete;
  SpoolOutStream& operator=(const SpoolOutStream&) = delete;

  // Each raises "Spooler Exception" when the callback refuses bytes. After a
  // refusal the stream stays failed: the printer data has a hole, so nothing
  // more is sent.
  void Write(const void* bytes, size_t length);
  void Flush();
  void Control(uint16_t code);

  // From now on nothing is sent: what an engine still writes while its
  // session is torn down after the job's end is dropped, not sent after it.
  // Pieces gathered before are handed over first.
  void Discard();

  bool framed() const { return framed_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t used() const { return used_; }
  // Bytes gathered and not yet handed over.
  size_t gathered() const { return gathered_; }

  // The raster engine's write function: stdcall (bytes, length, flush flag,
  // stream); 1 when done, 0 on any failure, never a throw.
  static int WINAPI EngineWriteCallback(const void* bytes, int length, int flush, void* stream);

 private:
  // One piece; `deliver`: the gathered pieces go out with it.
  void Send(const void* bytes, size_t length, bool deliver = false);
  void Call(const void* bytes, size_t length);
  void Deliver();
  // The gathered pieces, a refusal swallowed (nobody is left to tell).
  void DeliverQuietly();
  void PutHeader(uint16_t value);

  SpoolOutCallbackProc callback_;
  void* context_;
  uint32_t used_ = 0;
  bool framed_;
  uint32_t header_size_;
  uint32_t capacity_;
  GlobalBytes buffer_;
  GlobalBytes gather_;
  size_t gathered_ = 0;
  bool failed_ = false;
};

}  // namespace brostain
