// The output thread's part of a job: when the spool manager sends the
// printer data itself, the replay side writes each sheet's printer data into
// sheet data files through the spool channel, and the output thread reads
// them back while they grow (PrintDataReader) and sends the printer data to
// a port writer: straight, or wrapped in restart records when the job keeps
// restart data. It sends each file as often as the job's copy plan asks,
// keeps step with the replay side, reports progress every 100 ms and reacts
// to stop, pause, an output failure and reprint.
//
// The controller's output thread (job_controller.cpp) waits for its wake
// event and runs this once per job; the printing job work calls it.
#pragma once

#include <cstdint>

#include "controller/job_types.h"
#include "output/output_job.h"
#include "output/output_side.h"

namespace varnokel {

// Waits of the output thread, in milliseconds.
inline constexpr DWORD kSelectionWaitMs = 500;
inline constexpr DWORD kRetryWaitMs = 1000;
inline constexpr DWORD kProgressStepMs = 100;
// While a sheet data file that is not complete has nothing new yet, and
// while the page step says not yet: a short wait (ended at once by a stop),
// never a spin.
inline constexpr DWORD kDataWaitMs = 10;

// Stop bits after which a pass ends at once (the stop code's bits 15 and 31).
inline constexpr uint32_t kStopEndsPass = 0x80008000u;

class JobController;

// Runs the output side of the controller's current job; failures are
// recorded with StopJob (origin 3). Returns when the job's output is done,
// with the output side marked idle.
void RunOutputJob(JobController& controller, OutputClock& clock = SystemOutputClock());

// The job as the port writers and the restart data ask for it, answered
// through the output side's view.
class ControllerOutputJob : public OutputJob {
 public:
  explicit ControllerOutputJob(JobController& controller) : c_(controller) {}
  explicit ControllerOutputJob(OutputSide side) : c_(side) {}
  std::string PrinterName() override;
  std::string DocumentName() override;
  std::string PortName() override;
  std::string SpoolFolder() override;
  int PortKind() override { return c_.PortKind(); }
  bool QueueWriterOption() override { return c_.QueueWriterOption() != 0; }
  uint32_t PrintOptionFlags() override { return c_.PrintOptionFlags(); }
  bool IsStopping() override { return c_.IsStopping() != 0; }
  int Copies() override { return c_.GetCopies(); }
  bool RepeatJob() override { return c_.GetCollate() != 0; }
  int SheetPages() override { return c_.OutputSheetPages(); }
  int SheetPrinted() override { return c_.OutputSheetPrinted(); }
  void SetOutputJobId(DWORD id) override { c_.SetOutputJobId(id); }

 private:
  OutputSide c_;
};

}  // namespace varnokel
