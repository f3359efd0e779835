#include "replay/print_job_work.h"

#include "output/output_thread.h"
#include "output/port_writers.h"
#include "replay/replay_side.h"
#include "preview/preview_queries.h"

namespace varnokel {
namespace {

// What a file was before the job's replay: whether it existed, its size
// and when it was last written.
struct FileState {
  bool exists = false;
  bool folder = false;
  uint64_t size = 0;
  uint64_t written = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState state;
  WIN32_FIND_DATAA found;
  HANDLE search = path.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return state;
  FindClose(search);
  state.exists = true;
  state.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  state.size = uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
  state.written = uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32 | found.ftLastWriteTime.dwLowDateTime;
  return state;
}

}  // namespace

PrintJobWork::PrintJobWork(const ReplayEngineBinding& engine, const SpoolChannelBinding& channel) {
  start_.engine = &engine;
  start_.channel = &channel;
  start_.resources = GetModuleHandleA(nullptr);
  start_.uses_driver_print_processor = [](const std::string& printer) {
    return UsesDriverPrintProcessor(printer.c_str());
  };
  start_.shared_printer_uses_driver_print_processor = [](const std::string& queue, const std::string& printer) {
    return SharedPrinterUsesDriverPrintProcessor(queue.c_str(), printer.c_str());
  };
  output = [](JobController& controller) { RunOutputJob(controller); };
  monitor = [this](JobController& controller) { RunMonitorLink(controller, monitor_timing_); };
}

bool PrintJobWork::SetUpJob(JobController& controller, const char* journal, JobSetup* setup) {
  return SetUpPrintJob(controller, start_, journal, setup);
}

bool PrintJobWork::ChooseOutputFile(JobController&, JobSetup* setup) { return ChoosePrintFile(start_, setup); }

// A job printed to a file that fails or is stopped leaves no part-written
// file: one the replay made or changed goes (a file it never touched, as
// when the job ends before its document, stays as it was).
uint32_t PrintJobWork::RunReplay(JobController& controller) {
  ReplaySide side(controller);
  std::string output;
  if (side.PortKind() == kPortFile)
    output = ControllerText([&](char* b, uint32_t* s) { return side.GetOutputName(false, b, s); });
  const FileState before = StateOf(output);
  const uint32_t result = RunReplayWorker(controller, replay_);
  if (!output.empty() && (result != kResultOk || side.IsStopping())) {
    const FileState after = StateOf(output);
    if (after.exists && !after.folder && !(after == before)) DeleteFileA(output.c_str());
  }
  return result;
}

void PrintJobWork::RunOutput(JobController& controller) {
  if (output) output(controller);
}

void PrintJobWork::RunMonitor(JobController& controller) {
  if (monitor) monitor(controller);
}

}  // namespace varnokel
