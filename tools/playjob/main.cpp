// PlayJob [--direct] <journal> <output file>
//   Prints the job of the journal to <output file> through the spool
//   manager's job controller (the journal's port is the file port, and the
//   print-to-file choice is answered with the file); prints the pages
//   printed, or who stopped the job and with which code. With --direct the
//   replay engine alone is driven in the spool manager's order of calls,
//   and a failure names the call and the engine's status.
//   Run in the Windows tree that PLATFORM_WINDOWS_ROOT names.
#include <cstdio>
#include <cstring>

#include "play_job.h"

// The engine's progress reports come back through this program's own
// export, ordinal 100, as they will to the spool manager's.
extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  return varnokel::HandReplayProgress(context, sheet, band, bytes);
}

int main(int argc, char** argv) {
  const bool direct = argc == 4 && std::strcmp(argv[1], "--direct") == 0;
  if (argc != 3 && !direct) {
    std::fprintf(stderr, "usage: PlayJob [--direct] <journal> <output file>\n");
    return 2;
  }
  const playjob::PlayOptions options{argv[argc - 2], argv[argc - 1]};
  if (direct) {
    playjob::PlayResult result;
    if (!playjob::PlayDirect(GetModuleHandleA(nullptr), options, &result)) {
      std::fprintf(stderr, "playjob: %s failed with status %d; nothing printed\n", result.failed_call.c_str(),
                   result.status);
      return 1;
    }
    std::printf("playjob: %d sheet(s) printed to %s\n", result.sheets_drawn, options.output.c_str());
    return 0;
  }
  playjob::PrintResult result;
  if (!playjob::PrintJob(GetModuleHandleA(nullptr), options, &result)) {
    if (!result.started)
      std::fprintf(stderr, "playjob: the job could not be started; nothing printed\n");
    else
      std::fprintf(stderr, "playjob: the job was stopped (origin %u, code 0x%x); nothing printed\n",
                   static_cast<unsigned>(result.stop_origin), static_cast<unsigned>(result.stop_code));
    return 1;
  }
  std::printf("playjob: %d page(s) printed to %s\n", result.pages, options.output.c_str());
  return 0;
}
