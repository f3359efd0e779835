/*
 * Fills the spool folder with journals and the files they name, and puts a job list over it for
 * the tests to read. SetUp takes the folder and port from a temporary reference journal, which it
 * deletes before the list is made. JobJournal builds a journal in memory, WriteJob puts it on
 * disk, and Rows reads the list back in its own order.
 */
#include "queue/tests/queue_fixture.h"

#include <new>

#include "job_store.h"

namespace varnokel::testing {

std::unique_ptr<JournalReader> TestJobList::OpenJournal(const std::string& path) {
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // taken as the name.
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  // erase returns how many names it removed, so a name fails one open and the next one reads the
  // journal normally.
  if (out_of_memory.erase(name)) throw std::bad_alloc();
  return JobList::OpenJournal(path);
}

void QueueFixture::SetUp() {
  ControllerFixture::SetUp();
  // The journal of the command line: its folder and port are the list's.
  WriteJob("REF", 0);
  reference_ = std::make_unique<JournalReader>(SpoolPath(JournalName("REF")));
  ASSERT_EQ(reference_->status(), kJournalOk);
  ASSERT_TRUE(DeleteFileA(SpoolPath(JournalName("REF")).c_str()));
  list_ = std::make_unique<TestJobList>(*reference_, *controller_, &mutexes_, nullptr);
}

void QueueFixture::TearDown() {
  // The list was given the controller, so it must go before the base fixture is torn down.
  list_.reset();
  PausePrinterQueue(false);
  ControllerFixture::TearDown();
}

journalwriter::Journal QueueFixture::JobJournal(const std::string& id, int minute, int sheets) const {
  journalwriter::Journal j = BasicJournal();
  j.document_name = "Job " + id;
  j.draw_object = "~OV" + id + ".OBJ";
  j.start_time.wMinute = static_cast<WORD>(minute);
  j.sheets.clear();
  // For id "7" and two sheets this gives ~OV7.P01 with ~OV7.D01, then ~OV7.P02 with ~OV7.D02; zero
  // sheets leaves the list empty.
  for (int s = 1; s <= sheets; ++s) {
    const std::string n = std::to_string(s);
    j.sheets.push_back({"~OV" + id + ".P0" + n, {{"~OV" + id + ".D0" + n, "DIB:1,MONO:0"}}});
  }
  return j;
}

void QueueFixture::WriteJob(const journalwriter::Journal& j, const std::string& id) {
  for (const journalwriter::Sheet& s : j.sheets) {
    Write(s.properties, "copies=1\n");
    for (const auto& d : s.draw_commands) Write(d.name, journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
  }
  Write(j.draw_object, journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
  // The journal is written last, so the files it names exist by the time it appears.
  Write(JournalName(id), journalwriter::JournalText(j));
}

void QueueFixture::WriteJob(const std::string& id, int minute, int sheets) {
  WriteJob(JobJournal(id, minute, sheets), id);
}

void QueueFixture::PausePrinterQueue(bool paused) {
  hadrumel::QueuePrinter p;
  p.status = paused ? 0x1 : 0;
  hadrumel::SetQueuePrinter(kPrinter, p);
}

std::vector<std::string> QueueFixture::Rows() {
  std::vector<std::string> rows;
  for (int i = 0; i < list_->GetJobCount(); ++i) rows.push_back(list_->GetJournalName(i));
  return rows;
}

}  // namespace varnokel::testing
