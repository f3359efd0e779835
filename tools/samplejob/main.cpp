// samplejob <model file>[,<variant file>...] <module folder> [--paper <id>] [--copies <n>] [--job <name>]
//   In the Windows tree that PLATFORM_WINDOWS_ROOT names: installs the
//   sample printer (the model, its driver items and spool folder, and the
//   built modules from <module folder>), then writes the three sample jobs
//   (or only the one named: text, photo or mixed), each of <n> copies, into
//   its spool folder and prints one line per job: its name and the
//   journal's path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sample_jobs.h"
#include "sample_printer.h"

int main(int argc, char** argv) {
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: samplejob <model file> <module folder> [--paper <id>] [--copies <n>] [--job <name>]\n");
    return 2;
  };
  if (argc < 3 || argc % 2 == 0) return usage();
  samplejob::JobOptions options;
  std::string only;
  for (int a = 3; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--paper") == 0) {
      options.paper = std::atoi(argv[a + 1]);
    } else if (std::strcmp(argv[a], "--copies") == 0) {
      options.copies = std::atoi(argv[a + 1]);
    } else if (std::strcmp(argv[a], "--job") == 0) {
      only = argv[a + 1];
    } else {
      return usage();
    }
  }
  std::string error;
  std::vector<std::string> models;
  for (std::string list = argv[1]; !list.empty();) {
    const size_t comma = list.find(',');
    models.push_back(list.substr(0, comma));
    list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
  }
  if (!samplejob::WriteSamplePrinter(models, argv[2], &error)) {
    std::fprintf(stderr, "samplejob: %s\n", error.c_str());
    return 1;
  }
  int id = 1;
  for (samplejob::JobKind kind : samplejob::kAllJobs) {
    if (!only.empty() && only != samplejob::JobName(kind)) continue;
    samplejob::SampleJob job;
    samplejob::WrittenJob written;
    char name[16];
    std::snprintf(name, sizeof(name), "%04d", id++);
    if (!samplejob::BuildSampleJob(kind, options, &job, &error) ||
        !samplejob::WriteSampleJob(job, samplejob::kSpoolFolder, name, &written, &error)) {
      std::fprintf(stderr, "samplejob: %s job: %s\n", samplejob::JobName(kind), error.c_str());
      return 1;
    }
    std::printf("%s %s\n", samplejob::JobName(kind), written.journal.c_str());
    std::fprintf(stderr, "samplejob: %s: %zu page(s) on a sheet of %d x %d pixels at %d dpi\n",
                 samplejob::JobName(kind), job.sheets[0].draw_commands.size(), job.printable_width,
                 job.printable_height, job.resolution);
  }
  return 0;
}
