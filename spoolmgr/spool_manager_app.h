// The spool manager program's application object: what happens between the
// program's start and its dialog, the two named mutexes that make it the
// only spool manager of its port, the order in which the outside libraries,
// the replay engine and the job controller come up and go down, and the
// choice of the resource module.
//
// Start-up and exit run on the main (user-interface) thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bindings.h"
#include "queue/dialog_logic.h"
#include "controller/job_controller.h"
#include "queue/job_list.h"
#include "journal/journal_reader.h"
#include "platform/win32.h"

namespace varnokel {

class SpoolManagerApp;

// What a run is given: the work of the job controller's threads and the
// view that runs the dialog.
class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual JobWork& Work(SpoolManagerApp& app) = 0;
  // Runs the dialog modally until it ends.
  virtual void RunDialog(SpoolManagerApp& app, JobListDialog& dialog) = 0;
};

// The names of the two mutexes: the instance mutex ("OrvikCreateReplayProcess",
// the journal version's last six characters, the port) and the port mutex
// ("OrvikSpoolManager", the port). The port is the journal's output port
// without one trailing colon. A backslash (a network printer's name as the
// port) is no character of a mutex's name: it is written as '/'.
struct MutexNames {
  std::string instance;
  std::string port;
};
MutexNames MakeMutexNames(JournalReader& journal);

// Where a start-up ended.
enum class StartEnd {
  kNotRun,
  kJournal,          // unreadable journal or another header
  kInstanceMutex,    // the instance mutex could not be created
  kOtherInstance,    // another spool manager of this journal format and port runs
  kPortMutex,        // the port mutex could not be created
  kChannelLibrary,   // the spool channel library did not load
  kEngineLibrary,    // the replay engine library did not load
  kController,       // the job controller's threads could not be made
  kOutOfMemory,
  kDialogClosed,     // the dialog ran and closed
};

class SpoolManagerApp : public InstanceMutexes {
 public:
  explicit SpoolManagerApp(HMODULE instance = nullptr);
  // Sets the printer's "NBPrint" value back to 0 when a job read it.
  ~SpoolManagerApp() override;
  SpoolManagerApp(const SpoolManagerApp&) = delete;
  SpoolManagerApp& operator=(const SpoolManagerApp&) = delete;

  // The start-up, the dialog's run and (whatever happened) the exit.
  StartEnd Run(const std::string& journal, AppHost& host, const DialogOptions& options = {});

  StartEnd InitInstance(const std::string& journal, AppHost& host, const DialogOptions& options);
  void ExitInstance();

  void ReleaseInstanceMutexes() override;
  bool RetakeInstanceMutexes() override;

  // The user-interface resource library when it is loaded, else null (the
  // program's own resources).
  HMODULE GetResourceHandle() const { return resource_module_; }
  JobController* controller() { return controller_.get(); }
  // The bindings the start-up made (null before and after).
  const ReplayEngineBinding* engine() const { return engine_.get(); }
  const SpoolChannelBinding* channel() const { return channel_.get(); }
  NBPrintSetting& nbprint() { return nbprint_; }
  const std::string& printer() const { return printer_; }
  const std::string& port() const { return port_; }
  const MutexNames& mutex_names() const { return names_; }
  // After a run whose dialog closed: whether every job of the queue printed.
  bool every_job_printed() const { return every_job_printed_; }
  // The jobs that left the queue with something to tell (JobList::troubles).
  const std::vector<JobDeparture>& troubles() const { return troubles_; }
  // After a start-up that ended at the journal: the reader's status and the
  // system's error code of a file that could not be read.
  JournalStatus journal_status() const { return journal_status_; }
  DWORD journal_error() const { return journal_error_; }

 private:
  // The work the controller is given: the host's, after the job's printer's
  // "NBPrint" value is read once a run (and so set back at the end).
  class Work : public JobWork {
   public:
    Work(JobWork& inner, NBPrintSetting& nbprint) : inner_(inner), nbprint_(nbprint) {}
    bool SetUpJob(JobController& c, const char* journal, JobSetup* setup) override;
    bool ChooseOutputFile(JobController& c, JobSetup* setup) override { return inner_.ChooseOutputFile(c, setup); }
    uint32_t RunReplay(JobController& c) override { return inner_.RunReplay(c); }
    void RunOutput(JobController& c) override { inner_.RunOutput(c); }
    void RunMonitor(JobController& c) override { inner_.RunMonitor(c); }

   private:
    JobWork& inner_;
    NBPrintSetting& nbprint_;
  };

  HMODULE instance_;
  HANDLE instance_mutex_ = nullptr;
  HANDLE port_mutex_ = nullptr;
  std::unique_ptr<SpoolChannelBinding> channel_;
  std::unique_ptr<ReplayEngineBinding> engine_;
  std::unique_ptr<JobController> controller_;
  HMODULE resource_module_ = nullptr;
  HBIDILIST bidi_channels_ = 0;
  NBPrintSetting nbprint_;
  std::unique_ptr<Work> work_;

  std::string printer_;
  std::string port_;
  MutexNames names_;
  bool every_job_printed_ = true;
  std::vector<JobDeparture> troubles_;
  JournalStatus journal_status_ = kJournalOk;
  DWORD journal_error_ = 0;
};

}  // namespace varnokel
