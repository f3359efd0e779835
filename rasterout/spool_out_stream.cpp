/*
 * Collects printer bytes into pieces and passes them to the caller's callback. Write fills the
 * buffer, and Flush and Control push out what it holds. Pieces go through Send, which either calls
 * the callback at once or appends them to the gathering buffer that Deliver empties. The first
 * refusal sets a lasting failed state that later calls check before sending.
 */
#include "spool_out_stream.h"

#include <cstring>

#include "raster_failure.h"

namespace brostain {

SpoolOutStream::SpoolOutStream(bool framed, SpoolOutCallbackProc callback, void* context, uint32_t gather)
    : callback_(callback),
      context_(context),
      framed_(framed),
      header_size_(framed ? 2 : 0),
      capacity_(kBufferSize - header_size_),
      buffer_(kBufferSize) {
  if (!buffer_) Fail(kMemoryAllocationFailure);
  if (gather > 0) {
    gather_ = GlobalBytes(gather);
    if (!gather_) Fail(kMemoryAllocationFailure);
  }
}

SpoolOutStream::~SpoolOutStream() { DeliverQuietly(); }

void SpoolOutStream::Discard() {
  // Must come before the flag is set, since a failed stream delivers nothing.
  DeliverQuietly();
  failed_ = true;
}

void SpoolOutStream::Call(const void* bytes, size_t length) {
  if (!callback_ || !callback_(context_, bytes, static_cast<DWORD>(length))) {
    failed_ = true;
    Fail(kSpoolerFailure);
  }
}

void SpoolOutStream::Deliver() {
  if (gathered_ == 0) return;
  // Handed over whatever the callback answers: a refusal fails the stream
  // for good, so nothing is sent twice.
  const size_t n = gathered_;
  gathered_ = 0;
  Call(gather_.data(), n);
}

void SpoolOutStream::DeliverQuietly() {
  if (failed_) return;
  try {
    Deliver();
  } catch (...) {
  }
}

void SpoolOutStream::Send(const void* bytes, size_t length, bool deliver) {
  if (failed_) Fail(kSpoolerFailure);
  if (!gather_) {
    Call(bytes, length);
    return;
  }
  // Older pieces leave first, so a piece too large to gather still goes out in order.
  if (gathered_ + length > gather_.size()) Deliver();
  if (length >= gather_.size()) {
    Call(bytes, length);
  } else {
    std::memcpy(gather_.data() + gathered_, bytes, length);
    gathered_ += length;
  }
  if (deliver) Deliver();
}

void SpoolOutStream::PutHeader(uint16_t value) {
  buffer_.data()[0] = static_cast<uint8_t>(value);
  buffer_.data()[1] = static_cast<uint8_t>(value >> 8);
}

void SpoolOutStream::Write(const void* bytes, size_t n) {
  if (failed_) Fail(kSpoolerFailure);
  if (n == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint8_t* data = buffer_.data() + header_size_;
  // An exactly full buffer is held back, so a following Flush still has a piece to mark as its
  // last.
  if (used_ + n <= capacity_) {
    std::memcpy(data + used_, p, n);
    used_ += static_cast<uint32_t>(n);
    return;
  }
  const size_t k = capacity_ - used_;
  std::memcpy(data + used_, p, k);
  p += k;
  size_t r = n - k;
  if (framed_) PutHeader(static_cast<uint16_t>(capacity_));
  Send(buffer_.data(), kBufferSize);
  used_ = 0;
  // Strictly greater, so 1 to capacity_ bytes stay buffered: framed, 0x7FFE bytes into an empty
  // stream send 0x7FFD and keep 1, which Flush then heads with 0x8001.
  while (r > capacity_) {
    if (framed_) {
      const uint8_t header[2] = {static_cast<uint8_t>(capacity_), static_cast<uint8_t>(capacity_ >> 8)};
      Send(header, sizeof(header));
    }
    // Full pieces go to the callback straight from the caller's bytes.
    Send(p, capacity_);
    p += capacity_;
    r -= capacity_;
  }
  std::memcpy(data, p, r);
  used_ = static_cast<uint32_t>(r);
}

void SpoolOutStream::Flush() {
  if (failed_) Fail(kSpoolerFailure);
  if (used_ == 0) {
    Deliver();
    return;
  }
  if (framed_) PutHeader(static_cast<uint16_t>(used_ + 0x8000));
  Send(buffer_.data(), header_size_ + used_, true);
  used_ = 0;
}

void SpoolOutStream::Control(uint16_t code) {
  // Buffered data must precede the packet; its zero length cannot be mistaken for data, as empty
  // pieces are never sent.
  Flush();
  if (!framed_) return;
  const uint8_t packet[4] = {0, 0, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  Send(packet, sizeof(packet), true);
}

int WINAPI SpoolOutStream::EngineWriteCallback(const void* bytes, int length, int flush, void* stream) {
  // Null bytes are accepted with length 0, so the engine can ask for a flush alone.
  if (!stream || length < 0 || (length > 0 && !bytes)) return 0;
  try {
    auto* s = static_cast<SpoolOutStream*>(stream);
    s->Write(bytes, static_cast<size_t>(length));
    if (flush == 1) s->Flush();
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace brostain
