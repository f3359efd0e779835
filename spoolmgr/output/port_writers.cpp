#include "output/port_writers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/channel_query.h"
#include "controller/job_types.h"
#include "records/channel_records.h"

namespace varnokel {
namespace {

// A writer opens its printer in output mode 1 (two words, both 1), for raw
// data.
const OutputModeRecord kPrintMode{kOutputModeVersion, 1};
const ChannelDefaults kRawDefaults{"RAW", nullptr, 8};

class SystemClock : public OutputClock {
 public:
  DWORD Ticks() override { return GetTickCount(); }
  void Sleep(DWORD ms, HANDLE wake) override {
    if (wake)
      WaitForSingleObject(wake, ms);
    else
      ::Sleep(ms);
  }
};

}  // namespace

OutputClock& SystemOutputClock() {
  static SystemClock clock;
  return clock;
}

// --- the base writer ---------------------------------------------------------

PortWriter::PortWriter(const PortJob& job, OutputClock& clock) : job_(job), clock_(clock) {
  if (job_.document.size() > kDocumentNameBytes) job_.document.resize(kDocumentNameBytes);
}

PortWriter::~PortWriter() {
  EndDocument();
  DiscardDocument();
}

// A document whose end the channel refused stays open with its printer, so
// that a later close can end it: the printer prints no document that was
// never ended.
int PortWriter::CloseDocument() {
  if (!EndDocument()) return 0;
  ClosePrinter();
  return 1;
}

void PortWriter::DiscardDocument() {
  job_id_ = 0;
  ClosePrinter();
}

bool PortWriter::OpenPrinter() {
  write_error_ = false;
  flush_failed_ = false;
  ClosePrinter();
  HANDLE handle = nullptr;
  if (!channel_.OpenPrinterChannel(job_.printer.c_str(), &handle, &kRawDefaults, &kPrintMode)) {
    printer_ = nullptr;
    return false;
  }
  printer_ = handle;
  return true;
}

DWORD PortWriter::StartDocument(DWORD mode) {
  ChannelDocInfo info{job_.document.c_str(), job_.port.c_str(), "RAW", mode, 0};
  job_id_ = printer_ ? channel_.StartChannelDoc(printer_, 2, &info) : 0;
  return job_id_;
}

bool PortWriter::EndDocument() {
  if (!printer_ || !job_id_) {
    job_id_ = 0;
    return true;
  }
  if (!channel_.EndChannelDoc(printer_)) return false;
  job_id_ = 0;
  return true;
}

void PortWriter::ClosePrinter() {
  if (printer_) channel_.ClosePrinterChannel(printer_);
  printer_ = nullptr;
}

bool PortWriter::WriteAll(const void* data, DWORD length, DWORD* done) {
  const auto* at = static_cast<const uint8_t*>(data);
  if (done) *done = 0;
  while (length > 0) {
    DWORD written = 0;
    if (!printer_ || !channel_.WriteChannel(printer_, at, length, &written)) {
      const DWORD error = printer_ ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_HANDLE);
      if (error != ERROR_INVALID_PARAMETER) write_error_ = true;
      SetLastError(error);
      return false;
    }
    // A call that takes nothing would be asked again for ever.
    if (written == 0 || written > length) {
      write_error_ = true;
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    at += written;
    length -= written;
    if (done) *done += written;
  }
  return true;
}

// What a failed write of a buffer did not write stays at the buffer's
// front, so that a later write (the close tried again) sends it; a new
// document starts with an empty buffer.
bool PortWriter::WriteKeepingRest(std::vector<uint8_t>& buffer, DWORD* buffered) {
  DWORD done = 0;
  const bool ok = WriteAll(buffer.data(), *buffered, &done);
  if (done > 0 && done < *buffered) std::memmove(buffer.data(), buffer.data() + done, *buffered - done);
  *buffered -= ok ? *buffered : done;
  return ok;
}

// --- through the queue, unbuffered -------------------------------------------

DWORD QueueWriter::Open(DWORD mode) {
  if (!OpenPrinter()) return 0;
  mark_ = count_ = 0;
  return StartDocument(mode);
}

DWORD QueueWriter::OpenDocument() { return Open(kDocModeQueue); }

int QueueWriter::CloseDocument() { return document_open() ? PortWriter::CloseDocument() : 1; }

int QueueWriter::WriteData(const void* data, DWORD length) {
  if (!WriteAll(data, length)) return 0;
  count_ += length;
  return 1;
}

int QueueWriter::EndPage() {
  mark_ = count_;
  return 1;
}

int QueueWriter::GetPageProgress(int* out) {
  *out = static_cast<int>(count_ - mark_);
  return 1;
}

DWORD DirectWriter::OpenDocument() {
  const DWORD id = Open(kDocModePort);
  return id ? id : StartDocument(kDocModeQueue);
}

// --- straight to a port of the Windows 9x list, in chunks ------------------

BufferedDirectWriter::BufferedDirectWriter(const PortJob& job, OutputClock& clock, DWORD buffer_bytes)
    : PortWriter(job, clock) {
  buffer_.resize(std::max<DWORD>(buffer_bytes, kPortBufferBytes));
}

BufferedDirectWriter::~BufferedDirectWriter() {
  EndDocument();
  ClosePrinter();
  RestoreSetting();
}

void BufferedDirectWriter::RestoreSetting() {
  if (setting_changed_) RestorePortSetting(driver_key_, saved_setting_);
  setting_changed_ = false;
}

DWORD BufferedDirectWriter::OpenDocument() {
  if (!setting_changed_) {
    driver_key_ = FindPortDriverKey(job_.port);
    setting_changed_ = !driver_key_.empty() && ChangePortSetting(driver_key_, saved_setting_);
  }
  if (!OpenPrinter()) return 0;
  mark_ = count_ = 0;
  buffered_ = 0;
  return StartDocument(kDocModePort);
}

bool BufferedDirectWriter::WriteBuffer() { return WriteKeepingRest(buffer_, &buffered_); }

int BufferedDirectWriter::CloseDocument() {
  // Bytes it could not write keep the document open with them.
  if (document_open() && !WriteBuffer()) return 0;
  if (!PortWriter::CloseDocument()) return 0;
  RestoreSetting();
  return 1;
}

// A failed write drops what was buffered: the whole data file is sent again
// into a new document.
int BufferedDirectWriter::WriteData(const void* data, DWORD length) {
  const DWORD size = static_cast<DWORD>(buffer_.size());
  const auto* at = static_cast<const uint8_t*>(data);
  DWORD left = length;
  if (buffered_ + left > size) {
    const DWORD fill = size - buffered_;
    std::memcpy(buffer_.data() + buffered_, at, fill);
    buffered_ = size;
    at += fill;
    left -= fill;
    if (!WriteBuffer()) return 0;
    for (; left >= size; at += size, left -= size)
      if (!WriteAll(at, size)) return 0;
  }
  std::memcpy(buffer_.data() + buffered_, at, left);
  buffered_ += left;
  count_ += length;
  return 1;
}

int BufferedDirectWriter::EndPage() {
  mark_ = count_;
  return 1;
}

int BufferedDirectWriter::GetPageProgress(int* out) {
  *out = static_cast<int>(count_ - mark_);
  return 1;
}

int BufferedDirectWriter::FlushData() {
  flush_failed_ = !WriteBuffer();
  return flush_failed_ ? 0 : 1;
}

int BufferedDirectWriter::WriteDirect(const void* data, DWORD length) { return WriteAll(data, length) ? 1 : 0; }

int BufferedDirectWriter::MarkPage() {
  mark_ = count_;
  return 1;
}

// --- through the queue, buffered and paced ----------------------------------

PacedQueueWriter::PacedQueueWriter(const PortJob& job, OutputClock& clock, DWORD step, DWORD window, DWORD buffer_bytes)
    : PortWriter(job, clock), step_(step), window_(window), buffer_size_(buffer_bytes) {}

DWORD PacedQueueWriter::OpenDocument() {
  if (!OpenPrinter()) return 0;
  mark_ = count_ = paced_at_ = 0;
  buffered_ = 0;
  try {
    buffer_.resize(buffer_size_);
  } catch (const std::bad_alloc&) {
    ClosePrinter();
    return 0;
  }
  cancel_at_close_ = false;
  return StartDocument(kDocModeQueue);
}

bool PacedQueueWriter::WriteBuffer() { return WriteKeepingRest(buffer_, &buffered_); }

int PacedQueueWriter::CloseDocument() {
  if (!printer_handle() || !document_open()) return 1;
  if (cancel_at_close_) {
    channel().SetChannelJob(printer_handle(), document_id(), 0, nullptr, channel_record::kJobControlCancel);
  } else if (!write_failed()) {
    Pace();
  }
  // Bytes it could not write keep the document open with them.
  if (!WriteBuffer()) return 0;
  return PortWriter::CloseDocument();
}

// A failed write drops what was buffered: the whole data file is sent again
// into a new document.
int PacedQueueWriter::WriteData(const void* data, DWORD length) {
  const DWORD size = buffer_size_;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffer_.size() < size) return 0;
  bool ok = true;
  if (buffered_ + length <= size) {
    std::memcpy(buffer_.data() + buffered_, bytes, length);
    buffered_ += length;
  } else if (buffered_ > 0 && buffered_ + length - size < size) {
    const DWORD fill = size - buffered_;
    std::memcpy(buffer_.data() + buffered_, bytes, fill);
    buffered_ = size;
    ok = WriteBuffer();
    const DWORD rest = length - fill;
    if (ok) {
      std::memcpy(buffer_.data(), bytes + fill, rest);
      buffered_ = rest;
    }
  } else if (buffered_ > 0) {
    ok = WriteBuffer() && WriteAll(bytes, length);
  } else {
    ok = WriteAll(bytes, length);
  }
  if (!ok) {
    buffered_ = 0;
    return 0;
  }
  count_ += length;
  Pace();
  return 1;
}

int PacedQueueWriter::EndPage() {
  Pace();
  mark_ = count_;
  return 1;
}

bool PacedQueueWriter::QueueProgress(uint32_t* out) {
  std::vector<BYTE> buffer;
  const DWORD id = document_id();
  if (!printer_handle() || !id) return false;
  if (!QueryRecord([&](void* b, DWORD size,
                       DWORD* needed) { return channel().GetChannelJob(printer_handle(), id, 2, b, size, needed); },
                   &buffer, sizeof(ChannelJobRecord))) {
    return false;
  }
  ChannelJobRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  // The channel counts there the bytes the printer has taken of the job.
  *out = record.pages_printed;
  return true;
}

int PacedQueueWriter::GetPageProgress(int* out) {
  uint32_t progress = 0;
  if (!QueueProgress(&progress)) return 0;
  *out = progress > mark_ ? static_cast<int>(progress - mark_) : 0;
  return 1;
}

int PacedQueueWriter::FlushData() {
  flush_failed_ = !WriteBuffer();
  return flush_failed_ ? 0 : 1;
}

int PacedQueueWriter::WriteDirect(const void* data, DWORD length) { return WriteAll(data, length) ? 1 : 0; }

// Waits while the queue has taken less than all but the last window of what
// was written, giving up when it has not moved for more than 5000 ms.
int PacedQueueWriter::Pace() {
  // The print processor paces the records it reads itself.
  if (restart_ && job_.port_kind == kPortQueue) return 1;
  if (count_ - paced_at_ <= step_) return 1;
  if (count_ > window_) {
    const uint32_t target = count_ - window_;
    uint32_t progress = 0;
    if (QueueProgress(&progress)) {
      DWORD since = clock_.Ticks();
      while (progress < target) {
        clock_.Sleep(kPaceStepMs);
        uint32_t now = progress;
        if (!QueueProgress(&now)) break;
        if (now != progress) {
          progress = now;
          since = clock_.Ticks();
        } else if (clock_.Ticks() - since > kPaceStallMs) {
          break;
        }
      }
    }
  }
  paced_at_ = count_;
  return 1;
}

int PacedQueueWriter::AddSentBytes(DWORD n) {
  count_ += n;
  return 1;
}

int PacedQueueWriter::MarkPage() {
  mark_ = count_;
  return 1;
}

int CancellingQueueWriter::AbortDocument() {
  if (document_open()) cancel_at_close_ = true;
  return 0;
}

// --- the choice --------------------------------------------------------------

std::unique_ptr<PortWriter> CreatePortWriter(OutputJob& job, bool restart_enabled, OutputClock& clock) {
  PortJob names;
  std::unique_ptr<PortWriter> writer;
  try {
    names.printer = job.PrinterName();
    names.document = job.DocumentName();
    names.port = job.PortName();
    names.port_kind = job.PortKind();
    const bool direct = (job.PrintOptionFlags() & kPrintStraightToPort) != 0;
    switch (names.port_kind) {
      case kPortQueue:
        if (restart_enabled)
          writer = std::make_unique<PacedQueueWriter>(names, clock);
        else
          writer = std::make_unique<QueueWriter>(names, clock);
        break;
      case kPortListed:
        if (direct)
          writer = std::make_unique<BufferedDirectWriter>(names, clock, kPortBufferBytes);
        else if (!restart_enabled && job.QueueWriterOption())
          writer = std::make_unique<CancellingQueueWriter>(names, clock);
        else
          writer = std::make_unique<PacedQueueWriter>(names, clock);
        break;
      case kPortLocal:
        if (direct)
          writer = std::make_unique<DirectWriter>(names, clock);
        else if (restart_enabled)
          writer = std::make_unique<PacedQueueWriter>(names, clock);
        else
          writer = std::make_unique<QueueWriter>(names, clock);
        break;
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const DWORD id = writer->OpenDocument();
  if (id == 0) return nullptr;
  job.SetOutputJobId(id);
  return writer;
}

}  // namespace varnokel
