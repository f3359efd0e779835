// Job work for the spool manager that prints each job the way PlayJob
// plays it: the whole job on the replay worker, its printer data into a
// file of its own (<folder>\<journal name>.prn). It stands in for the spool
// manager's own job start and workers where those are not built; the job's
// stop and pause act between jobs only.
#pragma once

#include <string>

#include "job_controller.h"

namespace playjob {

class PlayJobWork : public varnokel::JobWork {
 public:
  // `host` exports the progress callback (ordinal 100); `folder` is a
  // Windows path.
  PlayJobWork(HMODULE host, std::string folder) : host_(host), folder_(std::move(folder)) {}

  bool SetUpJob(varnokel::JobController& controller, const char* journal, varnokel::JobSetup* setup) override;
  bool ChooseOutputFile(varnokel::JobController&, varnokel::JobSetup*) override { return true; }
  uint32_t RunReplay(varnokel::JobController& controller) override;
  void RunOutput(varnokel::JobController&) override {}
  void RunMonitor(varnokel::JobController&) override {}

  // The file a journal's printer data goes to.
  std::string OutputFor(const std::string& journal) const;

 private:
  HMODULE host_;
  std::string folder_;
  // Written by job start on the user-interface thread before the workers
  // are woken, read by the replay worker after.
  std::string journal_;
  std::string output_;
};

}  // namespace playjob
