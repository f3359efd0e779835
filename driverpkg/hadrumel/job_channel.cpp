// The spooler's job control, the job and printer queries and the printer
// list (ordinals 8, 9, 11 and 15), answered from the queue store (job_store.h). The records are
// written as the spooler writes its level-2 job and printer information:
// the record first, its texts after it in the same buffer; a buffer that is
// missing or too small gets the size needed and ERROR_INSUFFICIENT_BUFFER.
#include <cstring>
#include <string>
#include <vector>

#include "channel_handle.h"
#include "hadrumel.h"
#include "platform/win32.h"
#include "job_store.h"
#include "records/channel_records.h"

namespace {

using namespace channel_record;

// EnumChannelPrinters' flags, as the spooler's printer enumeration has them.
constexpr DWORD kEnumLocal = 0x2;
constexpr DWORD kEnumByName = 0x8;
constexpr DWORD kEnumShared = 0x20;
constexpr DWORD kErrorInvalidFlags = 1004;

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

// Level-2 printer records of the store's printers laid end to end, then
// their texts (empty server and share names are null pointers, as the
// spooler gives them for a printer of this machine that is not shared).
class PrinterRecords {
 public:
  explicit PrinterRecords(const std::vector<std::string>& printers)
      : printers_(printers), texts_(printers.size() * sizeof(ChannelPrinterRecord)) {
    for (const std::string& printer : printers_) {
      const hadrumel::QueuePrinter q = hadrumel::ReadQueuePrinter(printer);
      Entry e;
      e.queue = q;
      e.printer = texts_.Add(printer);
      e.server = q.server.empty() ? 0 : texts_.Add(q.server);
      e.share = q.share.empty() ? 0 : texts_.Add(q.share);
      e.port = texts_.Add(q.port);
      e.processor = texts_.Add(q.print_processor);
      e.datatype = texts_.Add("RAW");
      entries_.push_back(e);
    }
  }
  size_t size() const { return texts_.size(); }
  void Write(BYTE* bytes) const {
    auto text = [&](size_t at) { return at ? reinterpret_cast<char*>(bytes + at) : nullptr; };
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      ChannelPrinterRecord r{};
      r.server_name = text(e.server);
      r.printer_name = text(e.printer);
      r.share_name = text(e.share);
      r.port_name = text(e.port);
      r.print_processor = text(e.processor);
      r.datatype = text(e.datatype);
      r.attributes = e.queue.attributes;
      r.status = e.queue.status;
      std::memcpy(bytes + i * sizeof(r), &r, sizeof(r));
    }
    texts_.WriteTexts(bytes, printers_.size() * sizeof(ChannelPrinterRecord));
  }

 private:
  struct Entry {
    hadrumel::QueuePrinter queue;
    size_t printer = 0, server = 0, share = 0, port = 0, processor = 0, datatype = 0;
  };
  std::vector<std::string> printers_;
  TextArea texts_;
  std::vector<Entry> entries_;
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
  if (hadrumel::ChannelCallFails(channel, 9)) return FALSE;
  hadrumel::ChannelDocument open;
  const bool own = hadrumel::ChannelOpenDocument(channel, job_id, &open);
  const hadrumel::QueueJob job = hadrumel::ReadQueueJob(*printer, job_id, own ? &open : nullptr);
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
  PrinterRecords records({*printer});
  if (!Fits(buffer, size, records.size(), needed)) return FALSE;
  records.Write(static_cast<BYTE*>(buffer));
  return TRUE;
}

// The printers of a server, or of this machine, at level 2. Flags: 0x8 (by
// name: a server's printers; no name, this machine's), 0x2 (this machine's),
// 0x20 (only the shared ones).
BOOL WINAPI EnumChannelPrinters(DWORD flags, const char* name, DWORD level, void* buffer, DWORD size, DWORD* needed,
                                DWORD* count) {
  if (!needed || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = *count = 0;
  if (level != 2) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  if ((flags & ~(kEnumLocal | kEnumByName | kEnumShared)) != 0 || (flags & (kEnumLocal | kEnumByName)) == 0) {
    SetLastError(kErrorInvalidFlags);
    return FALSE;
  }
  const std::string server = (flags & kEnumByName) && name ? name : "";
  std::vector<std::string> chosen;
  for (const std::string& printer : hadrumel::ListQueuePrinters()) {
    const hadrumel::QueuePrinter q = hadrumel::ReadQueuePrinter(printer);
    const bool on_server = server.empty() ? q.server.empty() : lstrcmpiA(q.server.c_str(), server.c_str()) == 0;
    if (on_server && (!(flags & kEnumShared) || !q.share.empty())) chosen.push_back(printer);
  }
  if (chosen.empty()) return TRUE;
  PrinterRecords records(chosen);
  if (!Fits(buffer, size, records.size(), needed)) return FALSE;
  records.Write(static_cast<BYTE*>(buffer));
  *count = static_cast<DWORD>(chosen.size());
  return TRUE;
}

}  // extern "C"
