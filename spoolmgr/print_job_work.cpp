/*
 * Passes each request of the job controller on to the function that does the work, giving job
 * start and the print-file choice the same start context and the replay worker its own options.
 */
#include "print_job_work.h"

namespace varnokel {

PrintJobWork::PrintJobWork(const ReplayEngineBinding& engine, const SpoolChannelBinding& channel) {
  // Only the addresses are kept, so both bindings must outlive this object.
  start_.engine = &engine;
  start_.channel = &channel;
  start_.resources = GetModuleHandleA(nullptr);
}

bool PrintJobWork::SetUpJob(JobController& controller, const char* journal, JobSetup* setup) {
  return SetUpPrintJob(controller, start_, journal, setup);
}

bool PrintJobWork::ChooseOutputFile(JobController&, JobSetup* setup) { return ChoosePrintFile(start_, setup); }

uint32_t PrintJobWork::RunReplay(JobController& controller) { return RunReplayWorker(controller, replay_); }

void PrintJobWork::RunOutput(JobController& controller) {
  if (output) output(controller);
}

void PrintJobWork::RunMonitor(JobController& controller) {
  if (monitor) monitor(controller);
}

}  // namespace varnokel
