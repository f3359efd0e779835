/*
 * Plugs journal playing into a job controller: SetUpJob checks the journal and stores its path and
 * output path, which RunReplay then plays, so set-up must have succeeded first.
 */
#include "play_job_work.h"

#include "journal_reader.h"
#include "play_job.h"

namespace playjob {

std::string PlayJobWork::OutputFor(const std::string& journal) const {
  // Without a separator the search gives npos, and adding 1 wraps to 0, so the whole string is the
  // name. Only the last extension is cut: "a.b.c" gives "a.b.prn".
  std::string name = journal.substr(journal.find_last_of("\\/") + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return folder_ + "\\" + name + ".prn";
}

bool PlayJobWork::SetUpJob(varnokel::JobController&, const char* journal, varnokel::JobSetup* setup) {
  varnokel::JournalReader reader(journal);
  if (reader.status() != varnokel::kJournalOk || reader.GetDrawObjectPath().empty()) return false;
  journal_ = journal;
  output_ = OutputFor(journal_);
  setup->journal_path = journal;
  setup->document_name = reader.GetValue(varnokel::kKeyDocumentName, true);
  setup->output_name = output_;
  setup->port_kind = varnokel::kPortFile;
  setup->own_output = false;
  return true;
}

uint32_t PlayJobWork::RunReplay(varnokel::JobController&) {
  PlayResult result;
  return PlayJob(host_, PlayOptions{journal_, output_}, &result) ? varnokel::kResultOk
                                                                   : varnokel::kResultEngineFailed;
}

}  // namespace playjob
