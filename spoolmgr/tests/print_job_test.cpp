// Whole jobs through the spool manager's job controller and its printing
// work: the sample printer and its jobs, the real replay engine and
// libraries, the replay worker writing the sheet data files through the
// spool channel and the output thread sending them to a local port or a
// printer queue of the spool channel stand-in, in both output modes. What
// reached the printer (read back with tools/portdata) must be what the
// replay side wrote into the sheet data files without their framing, sent
// as the copy plan says, and what printing the same job to a file gives.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channel_store.h"
#include "controller/tests/controller_fixture.h"
#include "job_store.h"
#include "monitor/tests/monitor_fixture.h"
#include "journal_writer.h"
#include "output/output_thread.h"
#include "platform/testing.h"
#include "play_job.h"
#include "port_data.h"
#include "replay/print_job_work.h"
#include "sample_jobs.h"
#ifndef _WIN32
#include "platform/windows_tree.h"
#endif
#include "sample_printer.h"

namespace varnokel {
namespace {

using samplejob::JobKind;

constexpr char kQueue[] = "ORVIK Queue";

// The output side's waits, fifty times as fast.
class FastClock : public OutputClock {
 public:
  DWORD Ticks() override { return GetTickCount() * 50; }
  void Sleep(DWORD ms, HANDLE wake) override {
    const DWORD real = ms / 50 ? ms / 50 : 1;
    if (wake)
      WaitForSingleObject(wake, real);
    else
      ::Sleep(real);
  }
};

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The printer data with the remote-mode clock ("TI": eight bytes, the
// first 0) blanked: a job printed twice differs there only.
std::string WithoutTimes(std::string data) {
  for (size_t at = data.find("TI\x08\x00", 0, 4); at != std::string::npos; at = data.find("TI\x08\x00", at + 1, 4))
    for (size_t i = at + 5; i < at + 12 && i < data.size(); ++i) data[i] = 0;
  return data;
}

// The model of a sheet data file the test reads on its own: the packet
// framing taken apart into flushes, each with the class that was current
// at its first piece (control codes 9, 10, 3, 4, 1, 2, 11, 12 start the
// classes job start, page, page end, page, job end, page, class 2, page).
struct Flush {
  int data_class;
  std::string bytes;
};

std::vector<Flush> Flushes(const std::string& file) {
  std::vector<Flush> out;
  int current = 1;
  bool open = false;
  size_t at = 0;
  auto word = [&](size_t i) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[i]) | static_cast<uint8_t>(file[i + 1]) << 8);
  };
  while (at + 2 <= file.size()) {
    const uint16_t header = word(at);
    at += 2;
    if (header == 0) {
      if (at + 2 > file.size()) break;
      switch (word(at)) {
        case 9:
          current = 1;
          break;
        case 3:
          current = 3;
          break;
        case 1:
          current = 4;
          break;
        case 11:
          current = 2;
          break;
        case 10:
        case 4:
        case 2:
        case 12:
          current = 0;
          break;
        default:
          break;
      }
      at += 2;
      continue;
    }
    const size_t length = header & 0x7FFF;
    if (!open) out.push_back({current, std::string()});
    out.back().bytes += file.substr(at, length);
    open = (header & 0x8000) == 0;
    at += length;
  }
  return out;
}

// What `sends` sends of the file in one go give: the job start with the
// first only, the job end with the last only, everything else each time.
std::string Sent(const std::string& file, int sends) {
  std::string out;
  const std::vector<Flush> flushes = Flushes(file);
  for (int i = 0; i < sends; ++i)
    for (const Flush& f : flushes)
      if ((f.data_class != 1 || i == 0) && (f.data_class != 4 || i == sends - 1)) out += f.bytes;
  return out;
}

::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; they first differ at byte " << at;
}

// The host's name of a file of the Windows tree (the same on Windows).
std::string HostPath(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  return platform::ToHostPath(path);
#endif
}

// A folder of the tests' own below the Windows directory (the Windows tree
// takes it away with the test).
std::string OutputFolder() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof(windows));
  const std::string folder = std::string(windows) + "\\VKOUT";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

using testing::Signal;

class PrintJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(samplejob::WriteSamplePrinter({SAMPLE_MODEL}, TEST_MODULE_DIR, &error)) << error;
    root_.InstallModule(samplejob::ModuleFileName("ProgressHost"));
    host_ = LoadLibraryA("ProgressHost");
    ASSERT_NE(host_, nullptr);
    // A second printer of the system, that jobs can be sent to.
    ASSERT_EQ(hadrumel::SetQueuePrinter(kQueue, hadrumel::QueuePrinter()), ERROR_SUCCESS);
    const ReplayInitBlock block{8, host_};
    engine_ = std::make_unique<ReplayEngineBinding>(samplejob::kPrinter, &block);
    ASSERT_TRUE(engine_->loaded());
    channel_ = std::make_unique<SpoolChannelBinding>();
    work_ = std::make_unique<PrintJobWork>(*engine_, *channel_);
    work_->output = [this](JobController& c) { RunOutputJob(c, clock_); };
    work_->replay_options().wait = [](JobController& c) { WaitForSingleObject(c.stop_event(), 20); };
    controller_ = std::make_unique<JobController>(samplejob::kPrinter, "LPT1:", *engine_, *channel_, *work_);
    ASSERT_TRUE(controller_->valid());
  }
  void TearDown() override {
    controller_.reset();
    work_.reset();
    channel_.reset();
    engine_.reset();
    if (host_) FreeLibrary(host_);
  }

  // Spools the job for `port` (the journal's output port).
  void Spool(JobKind kind, samplejob::JobOptions options, const std::string& port) {
    std::string error;
    options.port = port;
    ASSERT_TRUE(samplejob::BuildSampleJob(kind, options, &job_, &error)) << error;
    ASSERT_TRUE(samplejob::WriteSampleJob(job_, samplejob::kSpoolFolder, "0001", &written_, &error)) << error;
  }
  // Spools a job of `sheets` sheets of the kind's first sheet for `port`,
  // each sheet's drawing-command file named apart (its sheet data files
  // are named after it).
  void SpoolSheets(JobKind kind, samplejob::JobOptions options, const std::string& port, int sheets) {
    std::string error;
    options.port = port;
    ASSERT_TRUE(samplejob::BuildSampleJob(kind, options, &job_, &error)) << error;
    ASSERT_FALSE(job_.sheets.empty());
    const std::string folder = samplejob::kSpoolFolder;
    journalwriter::Journal j;
    j.spool_path = folder;
    j.printer = samplejob::kPrinter;
    j.output_ports = {port};
    j.draw_object = "~OV0001.OBJ";
    j.start_time = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 0, 0};
    j.end_time = SYSTEMTIME{2026, 12, 2, 15, 9, 31, 0, 0};
    j.document_name = job_.document;
    auto put = [&](const std::string& name, const samplejob::Bytes& bytes) {
      ASSERT_TRUE(journalwriter::WriteFile(folder + "\\" + name, std::string(bytes.begin(), bytes.end()))) << name;
    };
    put(j.draw_object, job_.objects);
    sheet_bases_.clear();
    for (int s = 0; s < sheets; ++s) {
      const std::string base = "~OV" + std::to_string(2000 + s);
      journalwriter::Sheet sheet;
      sheet.properties = base + ".P01";
      put(sheet.properties, job_.sheets[0].properties);
      sheet.draw_commands.push_back({base + ".D01", "DIB:1,MONO:0"});
      put(base + ".D01", job_.sheets[0].draw_commands[0]);
      j.sheets.push_back(sheet);
      sheet_bases_.push_back(folder + "\\" + base);
    }
    written_ = samplejob::WrittenJob{};
    written_.journal = folder + "\\~OV0001.SJH";
    ASSERT_TRUE(journalwriter::WriteFile(written_.journal, journalwriter::JournalText(j)));
  }
  // The same job printed to a file, as the replay engine writes it there.
  std::string PrintedToFile() {
    const std::string output = root_.host_root() + "/to-file.prn";
    playjob::PlayResult result;
    EXPECT_TRUE(playjob::PlayDirect(host_, playjob::PlayOptions{written_.journal, output}, &result))
        << result.failed_call << " " << result.status;
    return ReadHost(output);
  }
  // Prints the spooled job through the controller and waits until it is
  // done.
  void Print() {
    ASSERT_EQ(controller_->StartJob(written_.journal.c_str()), 1);
    uint32_t origin = 0, code = 0;
    for (long i = 0; i < 1200000 && !controller_->IsJobFinished(); ++i) {
      if (controller_->IsStopping()) origin = controller_->GetStopOrigin(), code = controller_->GetStopCode();
      Sleep(1);
    }
    EXPECT_EQ(code, 0u) << "stopped by " << origin;
  }
  // The job's sheet data file as the replay side left it.
  std::string SheetData() {
    std::string bytes;
    EXPECT_TRUE(portdata::ReadWholeFile(std::string(samplejob::kSpoolFolder) + "\\~OV0001.prn", &bytes));
    return bytes;
  }
  // What reached the printer in its one document to `output`, taken apart
  // (the replay side's documents, whose output is a sheet data file, are
  // the printer's too).
  portdata::PortData Received(const std::string& output) {
    std::vector<hadrumel::ChannelDocument> docs;
    for (const hadrumel::ChannelDocument& d : hadrumel::ReadChannelDocuments(samplejob::kPrinter))
      if (d.output == output) docs.push_back(d);
    portdata::PortData data;
    EXPECT_EQ(docs.size(), 1u);
    if (docs.empty()) return data;
    EXPECT_EQ(docs.back().output, output);
    EXPECT_EQ(docs.back().datatype, "RAW");
    EXPECT_TRUE(docs.back().ended);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(hadrumel::ReadDocumentBytes(docs.back(), &bytes));
    std::string error;
    EXPECT_TRUE(portdata::ReadPortData(std::string(bytes.begin(), bytes.end()), samplejob::kSpoolFolder, &data, &error))
        << error;
    return data;
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE host_ = nullptr;
  FastClock clock_;
  std::unique_ptr<ReplayEngineBinding> engine_;
  std::unique_ptr<SpoolChannelBinding> channel_;
  std::unique_ptr<PrintJobWork> work_;
  std::unique_ptr<JobController> controller_;
  samplejob::SampleJob job_;
  samplejob::WrittenJob written_;
  std::vector<std::string> sheet_bases_;  // SpoolSheets' sheets, without their extension
};

TEST_F(PrintJobTest, InLockstepALocalPortGetsTheSheetDataAndWhatPrintingToAFileGives) {
  Spool(JobKind::kText, {}, "LPT1:");
  const std::string to_file = PrintedToFile();
  ASSERT_FALSE(to_file.empty());
  Print();
  const std::string sheet = SheetData();
  ASSERT_FALSE(sheet.empty());
  const portdata::PortData port = Received("LPT1:");
  EXPECT_FALSE(port.restart);
  EXPECT_TRUE(Same(port.printer_data, Sent(sheet, 1)));
  EXPECT_TRUE(Same(WithoutTimes(port.printer_data), WithoutTimes(to_file)));
}

TEST_F(PrintJobTest, RepeatedCopiesToAPrinterQueueSendTheFileOncePerCopy) {
  samplejob::JobOptions options;
  options.copies = 2;
  Spool(JobKind::kMixed, options, kQueue);
  Print();
  const std::string sheet = SheetData();
  const portdata::PortData port = Received(kQueue);
  EXPECT_TRUE(Same(port.printer_data, Sent(sheet, 2)));
  // The job start and end once, the page twice.
  EXPECT_GT(Sent(sheet, 2).size(), Sent(sheet, 1).size());
}

TEST_F(PrintJobTest, CopiesInLockstepAreDrawnAndSentOneAfterTheOther) {
  samplejob::JobOptions options;
  options.copies = 2;
  options.output_repeats_copies = false;
  Spool(JobKind::kText, options, kQueue);
  Print();
  const std::string one = WithoutTimes(Sent(SheetData(), 1));
  const portdata::PortData port = Received(kQueue);
  EXPECT_TRUE(Same(WithoutTimes(port.printer_data), one + one));
}

TEST_F(PrintJobTest, APrinterThatRunsTheDriversPrintProcessorGetsRestartFiles) {
  hadrumel::QueuePrinter printer;
  printer.print_processor = "OV650PP";  // the sample model's driver item 30
  ASSERT_EQ(hadrumel::SetQueuePrinter(samplejob::kPrinter, printer), ERROR_SUCCESS);
  samplejob::JobOptions options;
  options.copies = 2;
  Spool(JobKind::kText, options, "LPT1:");
  Print();
  const std::string sheet = SheetData();
  const portdata::PortData port = Received("LPT1:");
  ASSERT_TRUE(port.restart);
  EXPECT_EQ(port.mode, 1);
  EXPECT_EQ(port.printer, samplejob::kPrinter);
  EXPECT_FALSE(port.command_file.empty());
  EXPECT_FALSE(port.page_files.empty());
  EXPECT_EQ(port.page_ends, 2);
  EXPECT_TRUE(port.job_end);
  EXPECT_TRUE(Same(port.printer_data, Sent(sheet, 2)));
}

// A job printing with the status monitor attached, its scripted user
// pausing, resuming and then cancelling it: the monitor sees the job paused,
// and the cancel is the job's stop from outside (origin 0, code 0).
TEST_F(PrintJobTest, AScriptedMonitorPausesResumesAndCancelsAPrintingJob) {
  testing::MonitorInstall monitor(root_, samplejob::kPrinter);
  monitor.Set(2, "until 101 = 1; pause; until 101 = 17; resume; until 101 = 1; cancel");
  work_->monitor_timing().id_poll_ms = 2;
  work_->monitor_timing().round_ms = 5;
  Spool(JobKind::kText, {}, "LPT1:");
  ASSERT_EQ(controller_->StartJob(written_.journal.c_str()), 1);
  uint32_t origin = 99, code = 99;
  bool stopped = false;
  for (long i = 0; i < 1200000 && !controller_->IsJobFinished(); ++i) {
    if (!stopped && controller_->IsStopping()) {
      stopped = true;
      origin = controller_->GetStopOrigin();
      code = controller_->GetStopCode();
    }
    Sleep(1);
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(origin, static_cast<uint32_t>(kStopOutside));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(testing::MonitorInstall::WaitLog("end\n"));
  const std::string log = testing::MonitorInstall::Log();
  EXPECT_NE(log.find(std::string("file /P \"") + samplejob::kPrinter + "\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("item 101 17\n"), std::string::npos) << log;
  EXPECT_LT(log.find("send 201 2\n"), log.find("send 201 3\n")) << log;
}

// The same job with a monitor that only watches prints what it prints
// without one.
TEST_F(PrintJobTest, AWatchingMonitorChangesNothingThatIsPrinted) {
  testing::MonitorInstall monitor(root_, samplejob::kPrinter);
  monitor.Set(2);
  work_->monitor_timing().id_poll_ms = 2;
  work_->monitor_timing().round_ms = 5;
  Spool(JobKind::kText, {}, "LPT1:");
  Print();
  EXPECT_TRUE(Same(Received("LPT1:").printer_data, Sent(SheetData(), 1)));
  ASSERT_TRUE(testing::MonitorInstall::WaitLog("end\n"));
  const std::string log = testing::MonitorInstall::Log();
  for (const char* line : {"publish 1\n", "publish 2\n", "publish 21\n", "publish 101\n", "file /O \"LPT1:\"\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// A job printed to a file that is cancelled, or whose file cannot be
// written to its end, leaves no part-written file; a folder's name as the
// file fails the job and leaves the folder. Each job's journal is cut after
// its first sheet (the front end still spooling it), so that the replay
// side has written part of the file and waits for the next sheet.
TEST_F(PrintJobTest, APrintToFileJobThatIsStoppedOrFailsLeavesNoPartWrittenFile) {
  struct Case {
    const char* name;
    const char* file;
    bool folder;     // the output is a folder
    bool cut;        // the journal is cut after its first sheet
    bool disk_full;  // the file's writes fail once the first sheet is in it
    uint32_t origin;
  } cases[] = {
      {"cancelled while it waits for a sheet", "cancelled.prn", false, true, false, kStopUser},
      {"the disk runs full", "full.prn", false, true, true, kStopReplay},
      {"a folder's name as the file", "FOLDER", true, false, false, kStopReplay},
  };
  const std::string folder = OutputFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.disk_full && !platform::testing::kFaultInjection) continue;  // real Win32 has no failing writes to arm
    const std::string output = folder + "\\" + c.file;
    if (c.folder) {
      ASSERT_TRUE(CreateDirectoryA(output.c_str(), nullptr));
    }
    Spool(JobKind::kText, {}, output);
    if (c.cut) {
      const std::string host = HostPath(written_.journal);
      std::string text = ReadHost(host);
      text = text.substr(0, text.find("EndDocument="));
      std::ofstream(host, std::ios::binary | std::ios::trunc) << text;
    }
    Signal waiting;
    work_->replay_options().wait = [&](JobController& jc) {
      waiting.Set();
      WaitForSingleObject(jc.stop_event(), 20);
    };
    ASSERT_EQ(controller_->StartJob(written_.journal.c_str()), 1);
    if (c.cut) {
      ASSERT_EQ(WaitForSingleObject(waiting.handle(), 60000), WAIT_OBJECT_0);
      WIN32_FIND_DATAA found;
      HANDLE file = FindFirstFileA(output.c_str(), &found);
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the first sheet is in the file";
      FindClose(file);
      EXPECT_GT(found.nFileSizeLow, 0u);
      if (c.disk_full) {
        platform::testing::FailCall("WriteFile", ERROR_DISK_FULL, 0, 1000000);
        // The rest of the journal: the job's end goes into the file.
        std::ofstream(HostPath(written_.journal), std::ios::binary | std::ios::app) << "EndDocument=End\r\n";
      } else {
        controller_->StopJob(kStopUser, 1);
      }
    }
    EXPECT_EQ(controller_->WaitForJobIdle(600000), 1);
    platform::testing::ClearFailures();
    EXPECT_TRUE(controller_->IsStopping());
    EXPECT_EQ(controller_->GetStopOrigin(), c.origin);
    EXPECT_TRUE(controller_->IsJobFinished());
    const DWORD attributes = GetFileAttributesA(output.c_str());
    if (c.folder) {
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the folder stays";
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
      RemoveDirectoryA(output.c_str());
    } else {
      EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << "no part-written file";
    }
  }
}

// A job printed to a file whose replay ends before its document (the page
// selection of a preview, a stop before the first sheet) leaves a file it
// never touched as it was.
TEST_F(PrintJobTest, AStoppedPrintToFileJobLeavesAFileItNeverWrote) {
  const std::string kept = OutputFolder() + "\\kept.prn";
  HANDLE file = CreateFileA(kept.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "earlier", 7, &written, nullptr));
  CloseHandle(file);
  Spool(JobKind::kText, {}, kept);
  // The first sheet never comes: the replay side waits, and is stopped.
  const std::string host = HostPath(written_.journal);
  std::string text = ReadHost(host);
  std::ofstream(host, std::ios::binary | std::ios::trunc) << text.substr(0, text.find("EndSheet="));
  Signal waiting;
  work_->replay_options().wait = [&](JobController& jc) {
    waiting.Set();
    WaitForSingleObject(jc.stop_event(), 20);
  };
  ASSERT_EQ(controller_->StartJob(written_.journal.c_str()), 1);
  ASSERT_EQ(WaitForSingleObject(waiting.handle(), 60000), WAIT_OBJECT_0);
  controller_->StopJob(kStopUser, 1);
  EXPECT_EQ(controller_->WaitForJobIdle(60000), 1);
  EXPECT_EQ(ReadHost(HostPath(kept)), "earlier");
  DeleteFileA(kept.c_str());
}

// The user's Restart of the current page while a job of several sheets
// goes out: the page goes out once more and the job goes on to its end, in
// lockstep (each page drawn again and sent as it is drawn) and with the
// output side repeating the copies (the page's file sent once more), to a
// local port and a printer queue. Asked as the first page has gone, or
// before any has: the printer gets every page, one of them twice.
TEST_F(PrintJobTest, ARestartOfTheCurrentPageSendsItOnceMoreAndTheJobGoesOn) {
  struct Case {
    const char* name;
    int sheets;
    int copies;
    bool repeats;  // the output side repeats the copies
    const char* port;
    int after;     // pages gone when Restart is pressed
  } cases[] = {
      {"lockstep, a local port, after the first page", 4, 1, false, "LPT1:", 1},
      {"lockstep, a local port, before the first page", 2, 1, false, "LPT1:", 0},
      {"lockstep, a printer queue, after the second page", 4, 1, false, kQueue, 2},
      {"lockstep, two copies, after the first", 2, 2, false, "LPT1:", 1},
      {"the output repeats two copies, after the first", 2, 2, true, "LPT1:", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t earlier = 0;
    for (const hadrumel::ChannelDocument& d : hadrumel::ReadChannelDocuments(samplejob::kPrinter))
      if (d.output == c.port) ++earlier;
    samplejob::JobOptions options;
    options.copies = c.copies;
    options.output_repeats_copies = c.repeats;
    SpoolSheets(JobKind::kText, options, c.port, c.sheets);
    ASSERT_EQ(controller_->StartJob(written_.journal.c_str()), 1);
    const DWORD start = GetTickCount();
    bool asked = false;
    while (!asked && GetTickCount() - start < 60000 && controller_->WaitForJobIdle(1) == 0) {
      if (controller_->GetCurrentPage() >= c.after && controller_->CanRestart()) asked = controller_->RestartPage() == 1;
    }
    ASSERT_TRUE(asked);
    // A job that never ends fails here, within five minutes (a job takes a
    // few seconds, under the thread sanitizer over a minute).
    ASSERT_EQ(controller_->WaitForJobIdle(300000), 1) << "the job does not go on after the restart";
    const int pages = c.sheets * c.copies + 1;
    EXPECT_EQ(controller_->GetCurrentPage(), pages);
    EXPECT_EQ(controller_->GetTotalPages(), pages);
    EXPECT_FALSE(controller_->IsStopping()) << controller_->GetStopOrigin() << " " << controller_->GetStopCode();
    // Every sheet draws the same page: what reached the printer is that
    // page's printer data once for every page sent.
    std::string page;
    ASSERT_TRUE(portdata::ReadWholeFile(sheet_bases_[0] + ".prn", &page));
    // Each send of a file in one go: the job start with the first, the job
    // end with the last; the reprint is a send of its own. With the output
    // repeating the copies, the file sent again is one of the four.
    const std::string one = WithoutTimes(Sent(page, 1));
    const std::string copies = WithoutTimes(Sent(page, c.copies));
    std::vector<std::string> wanted;
    if (c.repeats) {
      for (int k = 0; k < c.sheets; ++k) {
        std::string w;
        for (int s = 0; s < c.sheets; ++s) w += copies + (s == k ? one : std::string());
        wanted.push_back(w);
      }
    } else {
      std::string w;
      for (int i = 0; i < pages; ++i) w += one;
      wanted.push_back(w);
    }
    std::vector<hadrumel::ChannelDocument> docs;
    for (const hadrumel::ChannelDocument& d : hadrumel::ReadChannelDocuments(samplejob::kPrinter))
      if (d.output == c.port) docs.push_back(d);
    ASSERT_EQ(docs.size(), earlier + 1) << "one document to the port";
    EXPECT_TRUE(docs.back().ended);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(hadrumel::ReadDocumentBytes(docs.back(), &bytes));
    portdata::PortData port;
    std::string error;
    ASSERT_TRUE(portdata::ReadPortData(std::string(bytes.begin(), bytes.end()), samplejob::kSpoolFolder, &port, &error))
        << error;
    const std::string got = WithoutTimes(port.printer_data);
    bool found = false;
    for (const std::string& w : wanted) found = found || got == w;
    EXPECT_TRUE(found) << Same(got, wanted[0]).message();
    EXPECT_TRUE(controller_->IsJobFinished());
  }
}

#ifdef VARNOKEL
// The same through the program, as a user would: the headless view's
// Restart once the first of four pages has gone. The row says
// "Reprinting page" and then prints on; the job prints, five pages.
TEST_F(PrintJobTest, TheProgramReprintsTheCurrentPageAndPrintsTheJobToItsEnd) {
  SpoolSheets(JobKind::kText, {}, "LPT1:", 4);
  controller_.reset();  // the program's own controller prints the job
  const std::string command = std::string("timeout -k 5 300 '") + VARNOKEL +
                              "' --view=headless --poll-ms=20 '--do=until ~OV0001.SJH 1 of 4; restart' '" +
                              written_.journal + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) out += line;
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "every job printed (124: the run did not end within five minutes)\n" << out;
  EXPECT_NE(out.find("Reprinting page, 1 of 5 Pages"), std::string::npos) << out;
  EXPECT_NE(out.find("5 of 5 Pages"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0001.SJH"), std::string::npos) << out;
  EXPECT_NE(out.find(": printed"), std::string::npos) << out;
  std::vector<hadrumel::ChannelDocument> docs;
  for (const hadrumel::ChannelDocument& d : hadrumel::ReadChannelDocuments(samplejob::kPrinter))
    if (d.output == "LPT1:") docs.push_back(d);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].ended) << "the port's document is ended";
}
#endif

}  // namespace
}  // namespace varnokel
