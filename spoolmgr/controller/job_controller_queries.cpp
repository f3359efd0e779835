// The job controller's queries: texts, tiles and the page selection, the
// watermark record, and the spooler's job and printer.
#include <cstring>
#include <vector>

#include "base/channel_query.h"
#include "controller/job_controller.h"
#include "records/channel_records.h"

namespace varnokel {
namespace {

// The spool manager opens printers for its queries in output mode 1.
const OutputModeRecord kQueryMode{kOutputModeVersion, 1};

}  // namespace

// On entry `*size` is the buffer's capacity, on return the length needed with the terminating
// zero, whatever the answer. A null buffer only asks for that length. A buffer that is too small
// gives 0 and stays untouched: for "LPT1" and a capacity of 4, `*size` becomes 5 and nothing is
// copied.
int JobController::CopyText(const std::string& text, char* buffer, uint32_t* size) {
  const uint32_t need = static_cast<uint32_t>(text.size() + 1);
  // Read before the next line overwrites it; the check below needs the caller's capacity.
  const uint32_t have = *size;
  *size = need;
  if (!buffer) return 1;
  if (have < need) return 0;
  std::memcpy(buffer, text.c_str(), need);
  return 1;
}

// The remote name is used only when asked for and not empty, then the job's output name, then the
// controller's port. The text is copied under the lock, so CopyText works on a string that no
// other thread can change.
int JobController::GetOutputName(bool remote, char* buffer, uint32_t* size) {
  if (!size) return 0;
  std::string text;
  {
    Lock hold(&lock_);
    text = remote && !job_.remote_name.empty() ? job_.remote_name
           : !job_.output_name.empty()         ? job_.output_name
                                               : port_;
  }
  return CopyText(text, buffer, size);
}

int JobController::GetPrinterName(char* buffer, uint32_t* size) {
  if (!size) return 0;
  std::string text;
  {
    Lock hold(&lock_);
    text = PrinterHeld();
  }
  return CopyText(text, buffer, size);
}

// Unlike CopyText, a short buffer gets a cut text and the answer is still 1. A caller sees the cut
// from `*size`, which holds the full length: "Report" into 4 bytes gives "Rep" and 7.
int JobController::CopyDocumentName(char* buffer, uint32_t* size) {
  if (!size) return 0;
  std::string text;
  {
    Lock hold(&lock_);
    text = job_.document_name;
  }
  const uint32_t have = *size;
  *size = static_cast<uint32_t>(text.size() + 1);
  // A capacity of 0 must not get past here: `have - 1` would wrap to the largest unsigned value
  // and the copy would overrun the buffer.
  if (buffer && have > 0) {
    const size_t n = text.size() < have - 1 ? text.size() : have - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return 1;
}

int JobController::GetJournalFolder(char* buffer, uint32_t* size) {
  if (!size) return 0;
  std::string path;
  {
    Lock hold(&lock_);
    path = job_.journal_path;
  }
  const uint32_t have = *size;
  if (path.empty()) {
    *size = 0;
    return 0;
  }
  *size = static_cast<uint32_t>(path.size() + 2);
  const size_t at = path.find_last_of('\\');
  // The folder keeps its trailing backslash, so a file name can be appended directly. A path
  // without one gives an empty folder, which still counts as success.
  const std::string folder = at == std::string::npos ? std::string() : path.substr(0, at + 1);
  if (!buffer) return 1;
  if (have < folder.size() + 1) return 0;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 1;
}

// --- tiles and the page selection --------------------------------------------

void JobController::AddPageSelection(const PageSelection& entry) {
  Lock hold(&lock_);
  // Appended without replacing an earlier entry for the same sheet or tile. The last matching
  // entry decides, so the order of the calls matters.
  selection_.push_back(entry);
}

int JobController::GetSheetTiles(int sheet) {
  Lock hold(&lock_);
  // Must come before the fallback to sheet 0, which would otherwise index an empty list.
  if (sheets_.empty()) return 1;
  // An index out of range or an empty slot is answered with sheet 0's tiles: sheet 7 of 3 gives
  // those of sheet 0. The two queries below answer 0 in that case instead.
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) sheet = 0;
  return sheets_[static_cast<size_t>(sheet)] ? sheets_[static_cast<size_t>(sheet)]->tiles() : 1;
}

int JobController::GetEnabledTiles(int sheet) {
  Lock hold(&lock_);
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) return 0;
  return sheets_[static_cast<size_t>(sheet)]->enabled_tiles();
}

int JobController::IsTileEnabled(int sheet, int tile) {
  Lock hold(&lock_);
  if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()) || !sheets_[static_cast<size_t>(sheet)]) return 0;
  return sheets_[static_cast<size_t>(sheet)]->IsTileEnabled(tile) ? 1 : 0;
}

// --- the watermark record ------------------------------------------------------

int JobController::GetWatermarkRecord(uint8_t* out) {
  Lock hold(&lock_);
  // `out` must have room for kWatermarkRecordBytes; it is left unwritten when the job has no
  // watermark editing.
  if (!job_.watermark_editing || !out) return 0;
  std::memcpy(out, watermark_, sizeof(watermark_));
  return 1;
}

void JobController::SetWatermarkRecord(const uint8_t* in) {
  if (!in) return;
  Lock hold(&lock_);
  std::memcpy(watermark_, in, sizeof(watermark_));
  // 0x2 is kSheetWatermark and 0x4, below, kSheetMonochrome. The first is only ever set here, the
  // second follows each new record.
  sheet_property_flags_ |= 0x2;
  // The record's first four bytes as a little-endian number, put together bytewise so that `in`
  // needs no alignment. Bytes 1, 0, 0, 0 give 1 and clear 0x4; four zeros set it.
  const uint32_t first = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
  if (first == 0)
    sheet_property_flags_ |= 0x4;
  else
    sheet_property_flags_ &= ~0x4u;
}

uint32_t JobController::GetSheetPropertyFlags() {
  Lock hold(&lock_);
  return sheet_property_flags_;
}

int JobController::GetCollate() {
  Lock hold(&lock_);
  return job_.collate ? 1 : 0;
}

// --- the spooler's job and printer ------------------------------------------
// Each call opens the printer through a channel binding of its own, outside
// the controller's lock.

int JobController::SpoolerCall(const std::string& printer, DWORD job_id, DWORD command) {
  // An id of 0 means that no spooler job is recorded, so the printer is not opened at all.
  if (job_id == 0) return 0;
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQueryMode)) return 0;
  // The call's result is not passed on: the 1 returned below says that the printer was opened and
  // the command issued, not that the spooler carried it out.
  channel.SetChannelJob(handle, job_id, 0, nullptr, command);
  channel.ClosePrinterChannel(handle);
  return 1;
}

int JobController::ControlSpoolerJob(DWORD command) {
  std::string printer;
  DWORD job_id = 0;
  {
    // Printer and id are read under one lock, so that they belong together even if the job changes
    // before the call goes out.
    Lock hold(&lock_);
    printer = PrinterHeld();
    job_id = spooler_job_id_;
  }
  return SpoolerCall(printer, job_id, command);
}

int JobController::GetSpoolerJobStatus(DWORD* status) {
  std::string printer;
  DWORD job_id = 0;
  {
    Lock hold(&lock_);
    printer = PrinterHeld();
    job_id = spooler_job_id_;
  }
  if (job_id == 0 || !status) return 0;
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQueryMode)) return 0;
  std::vector<BYTE> buffer;
  const bool ok = QueryRecord(
      [&](void* b, DWORD size, DWORD* needed) { return channel.GetChannelJob(handle, job_id, 2, b, size, needed); },
      &buffer, sizeof(ChannelJobRecord));
  // Closed before the result is looked at, so that a failed query does not leave the handle open.
  // `*status` is written only on success.
  channel.ClosePrinterChannel(handle);
  if (!ok) return 0;
  ChannelJobRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  *status = record.status;
  return 1;
}

DWORD JobController::GetPrinterAttributes() {
  std::string printer;
  {
    Lock hold(&lock_);
    printer = PrinterHeld();
  }
  return GetPrinterAttributes(printer);
}

// Uses the controller's own `channel_`, not a binding made for the call. A printer that cannot be
// opened answers 1, which a caller reads as attribute bit 0x1; a failed query answers 0.
DWORD JobController::GetPrinterAttributes(const std::string& printer) {
  HANDLE handle = nullptr;
  if (!channel_.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQueryMode)) return 1;
  std::vector<BYTE> buffer;
  const bool ok = QueryRecord(
      [&](void* b, DWORD size, DWORD* needed) { return channel_.GetChannelPrinter(handle, 2, b, size, needed); },
      &buffer, sizeof(ChannelPrinterRecord));
  channel_.ClosePrinterChannel(handle);
  if (!ok) return 0;
  ChannelPrinterRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  return record.attributes;
}

JobController::PreviewJobValues JobController::GetPreviewJobValues() {
  // One lock spans all the reads, so the values describe the same job. They are returned as
  // copies, the path included, and stay usable after the job is cleared.
  Lock hold(&lock_);
  PreviewJobValues v;
  v.copies = job_.copies;
  v.reverse_order = job_.reverse_order ? 1 : 0;
  v.sheet_per_document = job_.sheet_per_document ? 1 : 0;
  v.paired_bits = job_.paired_bits;
  v.output_mode = job_.output_mode;
  v.draw_object_path = job_.draw_object_path;
  return v;
}

}  // namespace varnokel
