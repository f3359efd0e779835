// The sample jobs printed by the PlayJob program at every cap of the
// processor-specific forms (OV_CPU_FORMS) that this processor can run:
// each cap's forms must give the printer data, byte for byte but for the
// job's time stamp, that the uncapped run gives. Each cap is a process of
// its own, since a library reads the cap once, when it is loaded.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu_forms.h"
#include "platform/testing.h"
#include "sample_jobs.h"
#include "sample_printer.h"

namespace playjob::testing {
namespace {

using samplejob::JobKind;

// The bytes of the printer data that say when the job started (hour,
// minute, second): two runs a moment apart may differ there.
constexpr size_t kTimeStampFirst = 33, kTimeStampLast = 35;

std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `all`, then each lower cap whose features the processor has and which
// allows less than the processor has (one allowing everything is `all`).
std::vector<cpu_forms::Cap> CapsToCompare() {
  using cpu_forms::Cap;
  std::vector<Cap> caps = {Cap::kAll};
  const cpu_forms::Features have = cpu_forms::ProcessorFeatures();
  for (Cap cap : {Cap::kAvx512, Cap::kAvx2, Cap::kSse2}) {
    const cpu_forms::Features allowed = cpu_forms::CapAllows(cap);
    if (have.Contains(allowed) && (have & allowed) != have) caps.push_back(cap);
  }
  return caps;
}

// PlayJob on `journal` to `output` with OV_CPU_FORMS=`cap`; its exit status,
// or -1 where it did not end by itself.
int RunPlayJob(const std::string& journal, const std::string& output, const char* cap) {
  const std::string program = std::string(TEST_MODULE_DIR) + "/PlayJob";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    if (setenv("OV_CPU_FORMS", cap, 1) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), journal.c_str(), output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class PrinterDataAtEveryCap : public ::testing::TestWithParam<JobKind> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(samplejob::WriteSamplePrinter({SAMPLE_MODEL}, TEST_MODULE_DIR, &error)) << error;
  }

  // The job spooled afresh (printing through the job controller deletes its
  // files), printed at `cap`; its printer data with the time stamp cleared.
  std::vector<uint8_t> PrintedAt(cpu_forms::Cap cap) {
    samplejob::SampleJob job;
    samplejob::WrittenJob written;
    std::string error;
    EXPECT_TRUE(samplejob::BuildSampleJob(GetParam(), {}, &job, &error)) << error;
    EXPECT_TRUE(samplejob::WriteSampleJob(job, samplejob::kSpoolFolder, "0001", &written, &error)) << error;
    const std::string output = root_.host_root() + "/" + cpu_forms::CapName(cap) + ".prn";
    EXPECT_EQ(RunPlayJob(written.journal, output, cpu_forms::CapName(cap)), 0)
        << "PlayJob at " << cpu_forms::CapName(cap);
    std::vector<uint8_t> bytes = ReadHostFile(output);
    for (size_t i = kTimeStampFirst; i <= kTimeStampLast && i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
  }

  platform::testing::ScopedWindowsRoot root_;
};

TEST_P(PrinterDataAtEveryCap, IsTheSameByteForByte) {
  const std::vector<cpu_forms::Cap> caps = CapsToCompare();
  if (caps.size() < 2) GTEST_SKIP() << "this processor has no cap below all";
  const std::vector<uint8_t> reference = PrintedAt(caps[0]);
  ASSERT_GT(reference.size(), kTimeStampLast) << "nothing printed at all";
  for (size_t c = 1; c < caps.size(); ++c) {
    const std::vector<uint8_t> capped = PrintedAt(caps[c]);
    ASSERT_EQ(capped.size(), reference.size()) << "at " << cpu_forms::CapName(caps[c]);
    size_t first = 0;
    while (first < capped.size() && capped[first] == reference[first]) ++first;
    EXPECT_EQ(first, capped.size()) << "at " << cpu_forms::CapName(caps[c]) << " the printer data differ from byte "
                                    << first << " on";
  }
}

INSTANTIATE_TEST_SUITE_P(SampleJobs, PrinterDataAtEveryCap, ::testing::ValuesIn(samplejob::kAllJobs),
                         [](const ::testing::TestParamInfo<JobKind>& i) { return samplejob::JobName(i.param); });

}  // namespace
}  // namespace playjob::testing
