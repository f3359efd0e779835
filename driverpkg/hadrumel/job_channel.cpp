// The spooler's job control and the job and printer queries (ordinals 8, 9
// and 11), answered from the queue store (job_store.h). The records are
// written as the spooler writes its level-2 job and printer information:
// the record first, its texts after it in the same buffer; a buffer that is
// missing or too small gets the size needed and ERROR_INSUFFICIENT_BUFFER.
#include <cstring>
#include <string>
#include <vector>

#include "channel_handle.h"
#include "hadrumel.h"
#include "job_store.h"
#include "records/channel_records.h"

namespace {

using namespace channel_record;

// Texts placed after a record: each gets its offset in the buffer.
class TextArea {
 public:
  explicit TextArea(size_t record_size) : size_(record_size) {}
  size_t Add(const std::string& text) {
    const size_t at = size_;
    texts_.push_back(text);
    size_ += text.size() + 1;
    return at;
  }
  size_t size() const { return size_; }
  void WriteTexts(BYTE* buffer, size_t record_size) const {
    size_t at = record_size;
    for (const std::string& t : texts_) {
      std::memcpy(buffer + at, t.c_str(), t.size() + 1);
      at += t.size() + 1;
    }
  }

 private:
  size_t size_;
  std::vector<std::string> texts_;
};

// The two-call size protocol: false (with the needed size) unless the
// buffer holds `need` bytes.
bool Fits(void* buffer, DWORD size, size_t need, DWORD* needed) {
  *needed = static_cast<DWORD>(need);
  if (buffer && size >= need) return true;
  SetLastError(kErrorInsufficientBuffer);
  return false;
}

}  // namespace

extern "C" {

BOOL WINAPI SetChannelJob(HANDLE channel, DWORD job_id, DWORD level, void* job, DWORD command) {
  const std::string* printer = hadrumel::ChannelPrinterName(channel);
  if (!printer) return FALSE;
  // Only the job control commands are served; changing a job's record is not.
  if (level != 0 || job) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  hadrumel::QueueJob record = hadrumel::ReadQueueJob(*printer, job_id);
  if (!record.exists) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD status = record.status;
  switch (command) {
    case kJobControlPause: status |= kJobPaused; break;
    case kJobControlResume: status &= ~kJobPaused; break;
    case kJobControlCancel: status |= kJobDeleting; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  const LONG rc = hadrumel::WriteQueueJobCommand(*printer, job_id, status, command);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetChannelJob(HANDLE channel, DWORD job_id, DWORD level, void* buffer, DWORD size, DWORD* needed) {
  const std::string* printer = hadrumel::ChannelPrinterName(channel);
  if (!printer) return FALSE;
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  if (level != 2) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  const hadrumel::QueueJob job = hadrumel::ReadQueueJob(*printer, job_id);
  if (!job.exists) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const hadrumel::QueuePrinter queue = hadrumel::ReadQueuePrinter(*printer);
  TextArea texts(sizeof(ChannelJobRecord));
  const size_t printer_at = texts.Add(*printer), document_at = texts.Add(job.document),
               datatype_at = texts.Add("RAW"), processor_at = texts.Add(queue.print_processor);
  if (!Fits(buffer, size, texts.size(), needed)) return FALSE;
  auto* bytes = static_cast<BYTE*>(buffer);
  auto text = [&](size_t at) { return reinterpret_cast<char*>(bytes + at); };
  ChannelJobRecord r{};
  r.job_id = job_id;
  r.printer_name = text(printer_at);
  r.document = text(document_at);
  r.datatype = text(datatype_at);
  r.print_processor = text(processor_at);
  r.status = job.status;
  r.pages_printed = job.pages_printed;
  std::memcpy(bytes, &r, sizeof(r));
  texts.WriteTexts(bytes, sizeof(r));
  return TRUE;
}

BOOL WINAPI GetChannelPrinter(HANDLE channel, DWORD level, void* buffer, DWORD size, DWORD* needed) {
  const std::string* printer = hadrumel::ChannelPrinterName(channel);
  if (!printer) return FALSE;
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  if (level != 2) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  const hadrumel::QueuePrinter queue = hadrumel::ReadQueuePrinter(*printer);
  TextArea texts(sizeof(ChannelPrinterRecord));
  const size_t printer_at = texts.Add(*printer), port_at = texts.Add(queue.port),
               processor_at = texts.Add(queue.print_processor), datatype_at = texts.Add("RAW");
  if (!Fits(buffer, size, texts.size(), needed)) return FALSE;
  auto* bytes = static_cast<BYTE*>(buffer);
  auto text = [&](size_t at) { return reinterpret_cast<char*>(bytes + at); };
  ChannelPrinterRecord r{};
  r.printer_name = text(printer_at);
  r.port_name = text(port_at);
  r.print_processor = text(processor_at);
  r.datatype = text(datatype_at);
  r.attributes = queue.attributes;
  r.status = queue.status;
  std::memcpy(bytes, &r, sizeof(r));
  texts.WriteTexts(bytes, sizeof(r));
  return TRUE;
}

}  // extern "C"
