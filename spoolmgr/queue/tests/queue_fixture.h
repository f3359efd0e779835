// A job list over the controller fixture: journals of the test printer
// written into the spool folder by name and start minute, the spooler's
// printer queue that can be paused, and the application's mutexes as a
// recording fake.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/tests/controller_fixture.h"
#include "queue/job_list.h"

namespace varnokel::testing {

class FakeMutexes : public InstanceMutexes {
 public:
  void ReleaseInstanceMutexes() override { ++releases; }
  bool RetakeInstanceMutexes() override {
    ++retakes;
    return retake_answer;
  }
  int releases = 0;
  int retakes = 0;
  bool retake_answer = true;
};

// A job list whose journal readers can be made to run out of memory.
class TestJobList : public JobList {
 public:
  using JobList::JobList;
  std::set<std::string> out_of_memory;  // journal file names, once each
  // Runs in the poll right after the active job's pages were read: a test
  // ends the job's workers there (the race of one poll).
  std::function<void()> pages_read;

 protected:
  std::unique_ptr<JournalReader> OpenJournal(const std::string& path) override;
  void PagesRead() override {
    if (pages_read) pages_read();
  }
};

class QueueFixture : public ControllerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The journal "~OV<id>.SJH" of a job started at minute `minute`, with its
  // property and drawing-command files; `sheets` finished sheets.
  journalwriter::Journal JobJournal(const std::string& id, int minute, int sheets = 1) const;
  void WriteJob(const std::string& id, int minute, int sheets = 1);
  void WriteJob(const journalwriter::Journal& journal, const std::string& id);
  static std::string JournalName(const std::string& id) { return "~OV" + id + ".SJH"; }

  void PausePrinterQueue(bool paused);
  // The journal names of the rows, in order.
  std::vector<std::string> Rows();

  std::unique_ptr<JournalReader> reference_;
  FakeMutexes mutexes_;
  std::unique_ptr<TestJobList> list_;
};

}  // namespace varnokel::testing
