// The output side's view of the job: the controller's operations it uses,
// forwarded, and its own (the copies, the restart conditions and the replay
// side's standing that the lockstep mode waits on).
#include "output/output_side.h"

#include "controller/job_controller.h"

namespace varnokel {

// Forwarders pass arguments and results through unchanged, while the functions at the end read the
// controller's fields and events directly. The view holds only a reference, so its copies act on
// the same job and the controller must outlive them.
int OutputSide::StopJob(uint32_t origin, uint32_t code) { return c_.StopJob(origin, code); }
int OutputSide::IsStopping() { return c_.IsStopping(); }
uint32_t OutputSide::GetStopCode() { return c_.GetStopCode(); }
uint32_t OutputSide::GetStateFlags() { return c_.GetStateFlags(); }
void OutputSide::SetOutputError() { c_.SetOutputError(); }
int OutputSide::HasOutputError() { return c_.HasOutputError(); }
void OutputSide::PausePoint() { c_.PausePoint(); }
HANDLE OutputSide::stop_event() const { return c_.stop_event(); }
void OutputSide::NoteFailure(const std::string& text) { c_.NoteFailure(text); }
// ControllerText calls the text getters twice: with a null buffer for the size, then with a buffer
// of that size.
int OutputSide::GetOutputName(bool remote, char* buffer, uint32_t* size) { return c_.GetOutputName(remote, buffer, size); }
int OutputSide::GetPrinterName(char* buffer, uint32_t* size) { return c_.GetPrinterName(buffer, size); }
int OutputSide::CopyDocumentName(char* buffer, uint32_t* size) { return c_.CopyDocumentName(buffer, size); }
int OutputSide::GetJournalFolder(char* buffer, uint32_t* size) { return c_.GetJournalFolder(buffer, size); }
int OutputSide::GetCollate() { return c_.GetCollate(); }
void OutputSide::SetOutputJobId(DWORD id) { c_.SetOutputJobId(id); }

int OutputSide::OutputLoopKind() { return c_.OutputLoopKind(); }
int OutputSide::NextOutputSheet() { return c_.NextOutputSheet(); }
int OutputSide::NextOutputPage() { return c_.NextOutputPage(); }
int OutputSide::OutputDataFileName(char* buffer, uint32_t size, uint32_t* length) {
  return c_.OutputDataFileName(buffer, size, length);
}
bool OutputSide::OutputPageComplete() { return c_.OutputPageComplete(); }
int OutputSide::OutputSendCount() { return c_.OutputSendCount(); }
int OutputSide::OutputSheetIndex() { return c_.OutputSheetIndex(); }
bool OutputSide::OutputDocumentClosed() { return c_.OutputDocumentClosed(); }
void OutputSide::CountOutputDocument() { c_.CountOutputDocument(); }
// SendExtraSheet waits while this is 1, sends the sheet on 0 and skips it on other values.
int OutputSide::ExtraSheetState() { return c_.ExtraSheetState(); }
void OutputSide::ExtraSheetSent() { c_.ExtraSheetSent(); }
void OutputSide::CopyDocumentDone() { c_.CopyDocumentDone(); }
void OutputSide::CountPageSent() { c_.CountPageSent(); }
void OutputSide::ReportPageProgress(uint32_t bytes) { c_.ReportPageProgress(bytes); }
int OutputSide::PortKind() { return c_.PortKind(); }
int OutputSide::QueueWriterOption() { return c_.QueueWriterOption(); }
uint32_t OutputSide::PrintOptionFlags() { return c_.PrintOptionFlags(); }
int OutputSide::OutputSheetPages() { return c_.OutputSheetPages(); }
int OutputSide::OutputSheetPrinted() { return c_.OutputSheetPrinted(); }
// Run calls this last, once the writer and the restart data are destroyed.
void OutputSide::OutputIdle() { c_.OutputIdle(); }

// A count of 0 or below becomes 1, and 3 stays 3; one lock covers the test and the value returned.
int OutputSide::GetCopies() {
  JobController::Lock hold(&c_.lock_);
  return c_.job_.copies > 0 ? c_.job_.copies : 1;
}

// Both flags are read under one lock, so they belong together; a null pointer skips its flag.
void OutputSide::GetRestartConditions(bool* local, bool* network) {
  JobController::Lock hold(&c_.lock_);
  if (local) *local = c_.job_.restart_local;
  if (network) *network = c_.job_.restart_network;
}

// The zero timeout makes this a poll; a wait that times out or fails counts as not idle.
bool OutputSide::ReplaySideIdle() { return WaitForSingleObject(c_.idle_[JobController::kReplay], 0) == WAIT_OBJECT_0; }

bool OutputSide::IsLockstep() {
  JobController::Lock hold(&c_.lock_);
  return c_.job_.lockstep && c_.job_.own_output;
}

// With 2 units begun by replay and 3 by output this is false, and AwaitDrawing waits; at 3 and 3
// it is true.
bool OutputSide::ReplaySideCaughtUp() {
  return c_.events_.Begun(EventGroup::kReplaySlot) >= c_.events_.Begun(EventGroup::kOutputSlot);
}

// SendFile asks this before each read; false ends a file only together with OutputPageComplete.
bool OutputSide::ReplaySideInUnit() { return c_.events_.Busy(EventGroup::kReplaySlot); }

}  // namespace varnokel
