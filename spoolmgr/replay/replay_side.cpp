// The replay side's view of the job: the controller's operations it uses,
// forwarded, and its own (the sheet's property block, the document
// information and the confirmation wait before the first sheet).
#include <cstring>
#include <new>

#include "replay/replay_side.h"

#include "controller/job_controller.h"

namespace varnokel {
namespace {

// Bits of replay option 27 that ask for a confirmation through the status
// monitor, and the requests they raise.
constexpr uint32_t kConfirmKinds = 0x2 | 0x4 | 0x8;
constexpr uint32_t kConfirmPaper = 0x10;
constexpr uint32_t kRequestConfirm = 0x20000;
constexpr uint32_t kRequestConfirmPaper = 0x40000;
// The wait in ConfirmationWait goes on while even one of these bits is set, so the two requests
// raised there count as open until their bits are cleared again.
constexpr uint32_t kConfirmHolds = 0x100 | 0x200 | kRequestConfirm | kRequestConfirmPaper;
constexpr int kOptionConfirmation = 27;

}  // namespace

// The view keeps nothing but a reference to the controller, so a forwarded call sees the job as it
// is now, and the controller must outlive the view.
int ReplaySide::IsStopping() { return c_.IsStopping(); }
uint32_t ReplaySide::GetStateFlags() { return c_.GetStateFlags(); }
int ReplaySide::GetReplayMode() { return c_.GetReplayMode(); }
void ReplaySide::PausePoint() { c_.PausePoint(); }
HANDLE ReplaySide::stop_event() const { return c_.stop_event(); }
void ReplaySide::NoteFailure(const std::string& text) { c_.NoteFailure(text); }
int ReplaySide::GetOutputName(bool remote, char* buffer, uint32_t* size) { return c_.GetOutputName(remote, buffer, size); }
int ReplaySide::GetPrinterName(char* buffer, uint32_t* size) { return c_.GetPrinterName(buffer, size); }
int ReplaySide::GetJournalFolder(char* buffer, uint32_t* size) { return c_.GetJournalFolder(buffer, size); }
int ReplaySide::PortKind() { return c_.PortKind(); }
DWORD ReplaySide::GetPrinterAttributes(const std::string& printer) { return c_.GetPrinterAttributes(printer); }
const ReplayEngineBinding& ReplaySide::engine() const { return c_.engine(); }
// The controller is itself the sink; the caller gets a borrowed pointer and must not delete it.
ReplayProgressSink* ReplaySide::ProgressSink() { return &c_; }

int ReplaySide::ReplaySheetStep() { return c_.ReplaySheetStep(); }
int ReplaySide::ReplayPageStep() { return c_.ReplayPageStep(); }
int ReplaySide::BlankEndSheetStep() { return c_.BlankEndSheetStep(); }
void ReplaySide::CountClosedDocument() { c_.CountClosedDocument(); }
int ReplaySide::ReplaySheetIndex() { return c_.ReplaySheetIndex(); }
int ReplaySide::ReplayTile() { return c_.ReplayTile(); }
int ReplaySide::DocumentDraws() { return c_.DocumentDraws(); }
int ReplaySide::ReplaySheetTiles() { return c_.ReplaySheetTiles(); }
uint32_t ReplaySide::ReplaySideFlags() { return c_.ReplaySideFlags(); }
int ReplaySide::PageSources(HREPLAYSOURCE* sources, int capacity, int* count) {
  return c_.PageSources(sources, capacity, count);
}
void ReplaySide::PreviewEndedWithPrinting() { c_.PreviewEndedWithPrinting(); }
void ReplaySide::ResetReplayProgress() { c_.ResetReplayProgress(); }
void ReplaySide::CountLastDrawing() { c_.CountLastDrawing(); }
void ReplaySide::ReplayPageFinished() { c_.ReplayPageFinished(); }

// The lock covers only the reading of the handle; it is released by the time the caller uses it.
HREPLAYJOB ReplaySide::GetReplayJob() {
  JobController::Lock hold(&c_.lock_);
  return c_.job_.replay_job;
}

HGLOBAL ReplaySide::SheetPropertyBlock() {
  SheetRecord* record = nullptr;
  const PropertiesBinding* properties = nullptr;
  uint32_t flags = 0;
  uint8_t watermark[kWatermarkRecordBytes];
  {
    // One hold of the lock takes the record, the library, the flags and the watermark, so all four
    // belong to the same moment.
    JobController::Lock hold(&c_.lock_);
    record = c_.ReplayRecordHeld();
    properties = c_.job_.properties.get();
    flags = c_.sheet_property_flags_;
    // Copied, not pointed to, because the bytes are used after the lock is released.
    std::memcpy(watermark, c_.watermark_, sizeof(watermark));
  }
  if (!record || !properties) return nullptr;
  // The record and the properties library are used outside the lock: the
  // record lives until the job is cleared, and only the replay side makes
  // its block.
  HGLOBAL block = record->GetPropertyBlock();
  if (!block) return nullptr;
  const int32_t own = (flags & kSheetOwnOutput) ? 1 : 0;
  // Written even when 0, so a value left in the record's block by an earlier call is replaced.
  properties->SetOption(block, 0, 1, &own, sizeof(own));
  const int32_t monochrome = record->all_monochrome() ? 1 : 0;
  // Needs both the job's flag and a record that is monochrome throughout; otherwise the option is
  // left as the block has it.
  if ((flags & kSheetMonochrome) && monochrome) properties->SetOption(block, 2, 1, &monochrome, sizeof(monochrome));
  if (flags & kSheetWatermark)
    properties->SetOption(block, 4, 1, watermark, static_cast<int>(sizeof(watermark)));
  return block;
}

// Works in two passes: names are copied under the lock, then the size is counted and the record
// and its texts are laid out in the caller's buffer. The pointers in the record point into that
// same buffer, so it must stay in place while the record is used.
int ReplaySide::DocumentInformation(void* buffer, uint32_t* size) {
  if (!size) return 0;
  std::string document, output, datatype;
  bool has_datatype = false;
  {
    JobController::Lock hold(&c_.lock_);
    document = c_.job_.document_name;
    if (c_.job_.own_output) {
      SheetRecord* r = c_.ReplayRecordHeld();
      // With own output the document goes to the data file of the current sheet and tile; without
      // a record the output stays empty and its pointer becomes null.
      if (r) output = r->SheetDataFile(c_.replay_.tile);
      datatype = "RAW";
      has_datatype = true;
    } else {
      output = c_.job_.output_name;
    }
  }
  const bool has_document = !document.empty();
  const bool has_output = !output.empty();
  uint32_t need = sizeof(ReplayDocInfo);
  // The extra byte is the terminating zero: "Report" and "out.prn" with no datatype add 7 + 8 = 15
  // bytes to the record's size.
  if (has_document) need += static_cast<uint32_t>(document.size() + 1);
  if (has_output) need += static_cast<uint32_t>(output.size() + 1);
  if (has_datatype) need += static_cast<uint32_t>(datatype.size() + 1);
  // Saved before the needed size overwrites it; a caller whose buffer is too small gets 0 but can
  // read the right size from *size.
  const uint32_t have = *size;
  *size = need;
  if (!buffer) return 1;
  if (have < need) return 0;
  auto* bytes = static_cast<char*>(buffer);
  char* text = bytes + sizeof(ReplayDocInfo);
  auto put = [&](const std::string& s) {
    char* at = text;
    std::memcpy(at, s.c_str(), s.size() + 1);
    text += s.size() + 1;
    return at;
  };
  ReplayDocInfo info{};
  info.size = sizeof(ReplayDocInfo);
  info.doc_name = has_document ? put(document) : nullptr;
  info.output = has_output ? put(output) : nullptr;
  info.datatype = has_datatype ? put(datatype) : nullptr;
  info.mode_flags = 0;
  std::memcpy(bytes, &info, sizeof(info));
  return 1;
}

int ReplaySide::ConfirmationWait(HGLOBAL block, const std::function<void()>& wait) {
  const PropertiesBinding* properties = nullptr;
  {
    JobController::Lock hold(&c_.lock_);
    properties = c_.job_.properties.get();
  }
  // Stays 1 without a properties library; 1 has none of the confirmation bits, so the default
  // means no wait.
  int32_t asked = 1;
  if (properties) properties->GetOption(block, kOptionConfirmation, 1, &asked, sizeof(asked));
  const uint32_t kinds = static_cast<uint32_t>(asked);
  if (!(kinds & (kConfirmKinds | kConfirmPaper))) return 1;
  // Both requests can be raised: 0x12 contains 0x2 and 0x10, so it raises 0x20000 and 0x40000.
  if (kinds & kConfirmKinds) c_.RaiseMonitorRequest(kRequestConfirm);
  if (kinds & kConfirmPaper) c_.RaiseMonitorRequest(kRequestConfirmPaper);
  for (;;) {
    const uint32_t flags = c_.GetStateFlags();
    // Tested before the holds, so a stopping job ends the wait with 0 even if its requests are
    // still open.
    if (flags & kJobStopping) return 0;
    if (!(flags & kConfirmHolds)) return 1;
    if (wait) wait();
  }
}

}  // namespace varnokel
