// playjob <journal> <output file>
//   Plays the job of the journal through the replay engine, as the spool
//   manager will, with the printer data written to <output file>; prints
//   what was printed, or the call that failed and the engine's status.
//   Run in the Windows tree that PLATFORM_WINDOWS_ROOT names.
#include <cstdio>

#include "play_job.h"

// The engine's progress reports come back through this program's own
// export, ordinal 100, as they will to the spool manager's.
extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  return varnokel::HandReplayProgress(context, sheet, band, bytes);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: playjob <journal> <output file>\n");
    return 2;
  }
  playjob::PlayResult result;
  if (!playjob::PlayJob(GetModuleHandleA(nullptr), playjob::PlayOptions{argv[1], argv[2]}, &result)) {
    std::fprintf(stderr, "playjob: %s failed with status %d; nothing printed\n", result.failed_call.c_str(),
                 result.status);
    return 1;
  }
  std::printf("playjob: %d sheet(s) printed to %s\n", result.sheets_drawn, argv[2]);
  return 0;
}
