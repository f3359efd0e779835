// The spool manager program. It is started with one argument, the job's
// journal, and ends at once when that journal cannot be read or its header
// differs.
#include <cstdio>

#include "journal_reader.h"
#include "replay_progress.h"

extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  return varnokel::HandReplayProgress(context, sheet, band, bytes);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: Varnokel <journal>\n");
    return 1;
  }
  varnokel::JournalReader journal(argv[1]);
  if (journal.status() != varnokel::kJournalOk) return 1;
  // The job controller and the queue dialog are not built yet: nothing is
  // printed, and the journal's files are left as they are.
  std::fprintf(stderr, "Varnokel: job control is not available in this build\n");
  return 2;
}
