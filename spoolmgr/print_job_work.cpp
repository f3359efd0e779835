#include "print_job_work.h"

#include "output_thread.h"
#include "port_writers.h"

namespace varnokel {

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

uint32_t PrintJobWork::RunReplay(JobController& controller) { return RunReplayWorker(controller, replay_); }

void PrintJobWork::RunOutput(JobController& controller) {
  if (output) output(controller);
}

void PrintJobWork::RunMonitor(JobController& controller) {
  if (monitor) monitor(controller);
}

}  // namespace varnokel
