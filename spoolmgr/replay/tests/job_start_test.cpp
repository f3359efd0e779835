// Job start: the port a job prints to, the Windows 9x port check, the free
// disk space and the output mode it chooses, the values it takes from the
// journal and the properties, the replay job it makes, and the choice of
// the file for output to "FILE:".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/tests/controller_fixture.h"
#include "replay/job_start.h"
#include "job_store.h"
#include "tests/modules/fake_properties.h"
#include "platform/testing.h"
#include "port_store.h"
#include "sorvenic_store.h"

namespace varnokel::testing {
namespace {

#ifdef _WIN32
// On Windows the rows and tests that rest on the platform layer's own tables, such as the network
// answers and the 9x registry keys, are skipped at run time through this constant. They still have
// to compile there, unlike the disk space tests, whose bodies the preprocessor leaves out.
constexpr bool kOwnLayer = false;
#else
constexpr bool kOwnLayer = true;
#endif

// Prepares one job start at a time. Journal writes the spool files a job is read from, the SetUp
// that takes properties runs SetUpPrintJob on them with context_, and the tests then read setup_
// and what the fake engine noted in calls_. The replay job in setup_ is a bare handle, so it has
// to be closed before setup_ is replaced or dropped.
class JobStartTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    HoldWorkers();
    // This reference keeps the fake library loaded until TearDown, so the pointer to its counters
    // stays valid even after a setup gives up its own hold on the properties library.
    fake_properties_ = LoadLibraryA("FakeQuillent");
    ASSERT_NE(fake_properties_, nullptr);
    // The cast goes through void (*)() because compilers accept that type as a neutral step
    // between function pointers; a direct cast from FARPROC can draw a warning about mismatched
    // function types.
    auto state = reinterpret_cast<FakePropertiesCallsProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(fake_properties_, "FakePropertiesState")));
    ASSERT_NE(state, nullptr);
    properties_calls_ = state();
    // The context borrows the engine and the channel from the base fixture, which keeps them;
    // nothing is released through these pointers.
    context_.engine = engine_.get();
    context_.channel = channel_.get();
  }
  // The order matters: the replay job is closed while the engine still exists, the properties
  // binding goes before the library it may call into is freed, and the base fixture, which holds
  // the engine, comes last. A test that made no replay job leaves the handle null, and nothing is
  // closed.
  void TearDown() override {
    if (setup_.replay_job) engine_->CloseJob(setup_.replay_job);
    setup_.properties.reset();
    if (fake_properties_) FreeLibrary(fake_properties_);
    ControllerFixture::TearDown();
  }

  // A journal of one sheet whose property file says `properties`, printing
  // to `port`.
  std::string Journal(const std::string& properties, const std::string& port = "LPT1:") {
    // The file names are the same on every call, so when a test sets up several jobs in turn each
    // one takes the place of the files before it. The basic journal has to name these same files
    // for the sheet to be found.
    journalwriter::Journal j = BasicJournal();
    j.output_ports = {port};
    Write("~OV0001.P01", properties);
    Write("~OV0001.D01", "DO");
    Write("~OV0001.SJH", journalwriter::JournalText(j));
    return JournalPath();
  }

  // An overload beside the fixture's own SetUp, chosen by its string argument. It closes the
  // replay job of the setup before, since assigning a fresh JobSetup would lose the handle, and so
  // can be called again and again in a loop. The answer is SetUpPrintJob's own, which lets a test
  // expect a failure through it too.
  bool SetUp(const std::string& properties, const std::string& port = "LPT1:") {
    if (setup_.replay_job) engine_->CloseJob(setup_.replay_job);
    setup_ = JobSetup();
    return SetUpPrintJob(*controller_, context_, Journal(properties, port).c_str(), &setup_);
  }

  // Registry keys of a Windows 9x system, in the layer's REGEDIT4 file.
  void Seed9xPort(const std::string& port_name) {
    // The keys are appended, so whatever the file already holds stays. The lookup goes in two
    // steps: a HardWareKey value under the configuration manager names a key under
    // HKEY_LOCAL_MACHINE\Enum, and that key's PortName is the port. The Root\Printer entry has a
    // Driver but no PortName, an entry the check has to pass over.
    std::ofstream reg(root_.host_root() + "/registry.reg", std::ios::app);
    // Values in a REGEDIT4 file double their backslashes and key names do not. Four backslashes in
    // this source are therefore two in the file and one in the value read back, while the two in a
    // bracketed key name are one in the file and one in the key.
    reg << "\r\n[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3A10]\r\n\"HardWareKey\"=\"BIOS\\\\*PNP0400\\\\0D\"\r\n"
        << "\r\n[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3B50]\r\n\"HardWareKey\"=\"Root\\\\Printer\\\\0000\"\r\n"
        << "\r\n[HKEY_LOCAL_MACHINE\\Enum\\Root\\Printer\\0000]\r\n\"Driver\"=\"Printer\\\\0000\"\r\n"
        << "\r\n[HKEY_LOCAL_MACHINE\\Enum\\BIOS\\*PNP0400\\0D]\r\n\"PortName\"=\"" << port_name << "\"\r\n";
  }

  // Writes the network answer for a device under HKEY_CURRENT_USER\Network. A null remote leaves
  // RemotePath out and an error of 0 leaves Error out, so Connect("LPT1", nullptr,
  // ERROR_NO_NETWORK) writes the error alone. An existing key is opened with its old values, so
  // callers delete it between uses. A failed ASSERT here ends this helper, not the test that
  // called it.
  static void Connect(const char* device, const char* remote, DWORD error = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (std::string("Network\\") + device).c_str(), &key), ERROR_SUCCESS);
    if (remote)
      RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote),
                     static_cast<DWORD>(std::strlen(remote) + 1));
    if (error) RegSetValueExA(key, "Error", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&error), sizeof(error));
    RegCloseKey(key);
  }

  JobStartContext context_;
  JobSetup setup_;
  HMODULE fake_properties_ = nullptr;
  // Points into the fake library. Tests compare its live count before and after a setup, so a
  // property block that was not released shows as a difference.
  FakePropertiesCalls* properties_calls_ = nullptr;
};

// --- the port --------------------------------------------------------------

TEST_F(JobStartTest, PortResolution) {
  // Registered once, before the rows, because the loop resets the ports and the network key but
  // not the printers. The row that prints to this name is a queue only through it.
  ASSERT_EQ(hadrumel::SetQueuePrinter("Office Colour", hadrumel::QueuePrinter{}), ERROR_SUCCESS);
  struct Row {
    const char* name;
    std::vector<std::string> ports;  // the system's ports
    std::string text;
    std::function<void()> state;
    bool own_layer_only;
    std::string output;
    int kind;
    std::string remote;
  };
  const std::vector<std::string> fresh = {"LPT1:", "COM1:", "FILE:"};
  const Row rows[] = {
      {"a network printer's name: no lookup", {}, "\\\\server\\queue", nullptr, false, "\\\\server\\queue", kPortQueue,
       ""},
      {"one leading backslash: a file, not a printer queue", fresh, "\\OUT\\JOB.PRN", nullptr, false,
       "\\OUT\\JOB.PRN", kPortFile, ""},
      {"FILE:", fresh, "FILE:", nullptr, false, "FILE:", kPortFile, ""},
      {"file without its colon", fresh, "file", nullptr, false, "FILE:", kPortFile, ""},
      {"more after FILE: is neither a port nor a printer", fresh, "FILE:x", nullptr, false, "FILE:x", kPortFile, ""},
      {"a port without its colon, as listed", fresh, "lpt1", nullptr, false, "LPT1:", kPortLocal, ""},
      {"a port listed without a colon", {"LPT2", "FILE:"}, "lpt2", nullptr, false, "LPT2", kPortLocal, ""},
      {"the same with a colon matches neither", {"LPT2", "FILE:"}, "LPT2:", nullptr, false, "LPT2:", kPortFile, ""},
      {"a printer's name", fresh, "Office Colour", nullptr, false, "Office Colour", kPortQueue, ""},
      {"neither a port nor a printer: a file of that name", fresh, "C:\\OUT\\JOB.PRN", nullptr, false,
       "C:\\OUT\\JOB.PRN", kPortFile, ""},
      {"the level-2 list failing: level 1 serves", fresh, "COM1",
       [] { hadrumel::SetPortFailure(2, ERROR_ACCESS_DENIED); }, false, "COM1:", kPortLocal, ""},
      {"both lists failing: not a port", fresh, "COM1",
       [] {
         // With level 2 and level 1 both refused there is no list to match against, so COM1 also
         // keeps the spelling it was given, without the colon a listed port would add.
         hadrumel::SetPortFailure(2, ERROR_ACCESS_DENIED);
         hadrumel::SetPortFailure(1, ERROR_ACCESS_DENIED);
       },
       false, "COM1", kPortFile, ""},
      {"a port captured to a network printer", fresh, "LPT1:",
       [] { Connect("LPT1", "\\\\server\\colour"); }, true, "LPT1:", kPortQueue, "\\\\server\\colour"},
      {"no network: a local port", fresh, "LPT1:", [] { Connect("LPT1", nullptr, ERROR_NO_NETWORK); }, true, "LPT1:",
       kPortLocal, ""},
      {"a connection that cannot be made: a local port", fresh, "LPT1:",
       [] { Connect("LPT1", nullptr, ERROR_CONNECTION_UNAVAIL); }, true, "LPT1:", kPortLocal, ""},
      {"a bad device: a local port", fresh, "LPT1:", [] { Connect("LPT1", nullptr, ERROR_BAD_DEVICE); }, true,
       "LPT1:", kPortLocal, ""},
      {"listed by the Windows 9x configuration manager", fresh, "LPT1", [this] { Seed9xPort("LPT1"); }, true, "LPT1:",
       kPortListed, ""},
      {"listed there with its colon", fresh, "lpt1:", [this] { Seed9xPort("LPT1:"); }, true, "LPT1:", kPortListed,
       ""},
      {"another port listed there", fresh, "COM1", [this] { Seed9xPort("LPT1"); }, true, "COM1:", kPortLocal, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.own_layer_only && !kOwnLayer) continue;  // network answers and 9x keys are this layer's tables
    // The rows share one system, so the ports are set anew for each. The refused lists of one row
    // must not reach the next: the rows after them expect LPT1: to be found again.
    hadrumel::RemovePorts();
    // An empty list leaves the system without ports, which shows that a name with two leading
    // backslashes is taken for a queue without needing the list.
    if (!r.ports.empty()) {
      ASSERT_EQ(hadrumel::SetPorts(r.ports), ERROR_SUCCESS);
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, "Network\\LPT1");
    // Nothing in the loop takes the 9x keys out of the registry file again, so the rows that seed
    // them have to stand last. An LPT1 row after them that expected a plain local port would find
    // it listed.
    if (r.state) r.state();
    const PortResolution got = ResolvePort(*channel_, r.text);
    EXPECT_EQ(got.output_name, r.output);
    EXPECT_EQ(got.kind, r.kind);
    EXPECT_EQ(got.remote_name, r.remote);
  }
}

TEST_F(JobStartTest, Windows9xPortCheckWithoutItsKeys) {
  if (!kOwnLayer) GTEST_SKIP() << "the 9x keys are seeded in this layer's registry file";
  // Without the keys the answer is an ordinary local port and not a failure, so a system that
  // lacks them needs no case of its own.
  EXPECT_EQ(Windows9xPortCheck("LPT1"), kPortLocal);
  // Only the configuration manager's half: still an ordinary port.
  std::ofstream(root_.host_root() + "/registry.reg", std::ios::app)
      << "\r\n[HKEY_DYN_DATA\\Config Manager\\Enum\\C29A3A10]\r\n\"HardWareKey\"=\"BIOS\\\\*PNP0400\\\\0D\"\r\n";
  EXPECT_EQ(Windows9xPortCheck("LPT1"), kPortLocal);
  Seed9xPort("LPT1");
  // The seeded name is LPT1 and the question has a colon, so the compare has to pass over the
  // colon. LPT2: differs in its digit and stays an ordinary port.
  EXPECT_EQ(Windows9xPortCheck("LPT1:"), kPortListed);
  EXPECT_EQ(Windows9xPortCheck("LPT2:"), kPortLocal);
}

// --- free space --------------------------------------------------------------

TEST_F(JobStartTest, DiskSpaceCheck) {
#ifdef _WIN32
  GTEST_SKIP() << "the disks' free space is set through this layer";
#else
  // Drive Q: of the later row gets neither a folder here nor a free count in the loop, which makes
  // it the drive that cannot be asked.
  std::filesystem::create_directories(root_.host_root() + "/d/SPOOL");
  constexpr uint64_t kMb = 1 << 20, kGb = 1ull << 30;
  struct Row {
    const char* name;
    const char* version;  // version.ini, or null
    bool kernel32;        // the system directory has its kernel32
    uint64_t c_free, d_free;
    // The rows write 3 GB as 3u << 30, which is 3221225472 and fits 32 unsigned bits, while its
    // double does not. This is what the rows on doubling and wrapping rest on.
    uint32_t threshold;
    const char* spool;
    // Bit 0 says the Windows drive has room, bit 1 the spool drive. When both are one drive the
    // answer is 0 or 3, and the threshold has to be less than half the free bytes: 2 MB asked of 5
    // MB free gives 3, and of 3 MB free gives 0.
    uint32_t expected;
  } rows[] = {
      {"one drive: the threshold against half its free bytes", nullptr, true, 3 * kMb, 0, 2 * kMb, "C:\\SPOOL", 0},
      {"one drive with room", nullptr, true, 5 * kMb, 0, 2 * kMb, "C:\\SPOOL", 3},
      {"one drive, named in another case", nullptr, true, 5 * kMb, 0, 2 * kMb, "c:\\spool", 3},
      // 3 MB free: half is 1.5 MB, below the 2 MB asked; taken for two drives
      // each would have room.
      {"one drive named in another case: still half its free bytes", nullptr, true, 3 * kMb, 0, 2 * kMb, "c:\\spool",
       0},
      {"two drives: only the Windows drive has room", nullptr, true, 3 * kMb, 1 * kMb, 2 * kMb, "D:\\SPOOL", 1},
      {"two drives: only the spool drive has room", nullptr, true, 1 * kMb, 3 * kMb, 2 * kMb, "D:\\SPOOL", 2},
      {"6 GB free counted in 64 bits, not wrapped to 2 GB", nullptr, true, 6 * kGb, 6 * kGb, 3u << 30, "D:\\SPOOL",
       3},
      {"9x above build 1000: the free bytes by kernel32's call, held at 32 bits", "[version]\nfamily=9x\n", true,
       6 * kGb, 6 * kGb, 3u << 30, "D:\\SPOOL", 3},
      {"9x without the call: the cluster counts of at most 2 GB", "[version]\nfamily=9x\n", false, 6 * kGb, 6 * kGb,
       3u << 30, "D:\\SPOOL", 0},
      {"9x of build 950: the cluster counts", "[version]\nfamily=9x\nbuild=950\n", true, 6 * kGb, 6 * kGb, 3u << 30,
       "D:\\SPOOL", 0},
      {"a spool drive that cannot be asked", nullptr, true, 5 * kMb, 5 * kMb, 2 * kMb, "Q:\\SPOOL", 0},
      // Less than half of an odd count: 2 MB is less than half of 4 MB and a byte.
      {"one drive of an odd free count, by kernel32's call", "[version]\nfamily=9x\n", true, 4 * kMb + 1, 0,
       2 * kMb, "C:\\SPOOL", 3},
      {"one drive of an odd free count, the threshold half of a byte less", "[version]\nfamily=9x\n", true,
       4 * kMb - 1, 0, 2 * kMb, "C:\\SPOOL", 0},
      // Twice the threshold is 6 GB, past 32 bits: not less than the drive's
      // 4 GB (held at 32 bits), where a doubling in 32 bits would give 2 GB.
      {"one drive, a threshold whose double passes 32 bits", "[version]\nfamily=9x\n", true, 6 * kGb, 0, 3u << 30,
       "C:\\SPOOL", 0},
      {"one drive, a threshold of 2 GB by the cluster counts", nullptr, true, 6 * kGb, 0, 2u << 30, "C:\\SPOOL", 0},
      // 0x7FFFFFFF twice is 0xFFFFFFFE, one byte under the held 0xFFFFFFFF.
      {"one drive, the largest threshold that is less than half", nullptr, true, 6 * kGb, 0, 0x7FFFFFFFu,
       "C:\\SPOOL", 3},
  };
  const std::string kernel32 = root_.system_dir() + "/kernel32.so";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Removed before each row, so a row with a null version gets the layer's default system and
    // not the 9x family an earlier row wrote.
    std::filesystem::remove(root_.host_root() + "/version.ini");
    if (r.version) std::ofstream(root_.host_root() + "/version.ini") << r.version;
    // Taking the module away or putting it back decides whether the check finds the call that
    // counts free bytes. Without it the cluster counts serve, which is how the same 6 GB free
    // gives 3 in one 9x row and 0 in the next.
    std::filesystem::remove(kernel32);
    if (r.kernel32) root_.InstallModule("kernel32.so");
    // Both objects last for one turn of the loop, so the free counts of a row do not carry over.
    // The total is the same 100 GB throughout; the free count is what varies.
    platform::testing::ScopedDiskSpace c('C', r.c_free, 100 * kGb, r.c_free);
    platform::testing::ScopedDiskSpace d('D', r.d_free, 100 * kGb, r.d_free);
    EXPECT_EQ(DiskSpaceCheck(r.threshold, "C:\\WINDOWS", r.spool), r.expected);
  }
  std::filesystem::remove(root_.host_root() + "/version.ini");
  platform::testing::FailCall("GetVersionExA", ERROR_ACCESS_DENIED);
  // A threshold of 0 is less than half of any free count above zero, so the 0 expected here comes
  // from the failed version call and not from a lack of room.
  EXPECT_EQ(DiskSpaceCheck(0, "C:\\WINDOWS", "C:\\SPOOL"), 0u);
  platform::testing::ClearFailures();
#endif
}

// --- the job -------------------------------------------------------------------

TEST_F(JobStartTest, JobValuesOutputModesAndTheReplayJob) {
  struct Row {
    const char* name;
    std::string properties;
    std::string port;
    // With own output, 3 leaves the copies to the output side and 2 is lockstep. Three copies with
    // option5=256 give 3; a single copy, a missing option5, a document per sheet or paired
    // printing each give 2. Output to a file has 3, or 4 with a document per sheet.
    uint32_t mode;
    bool own;
    int copies;
    // Zero unless the job prints paired. option26=1 sets the two lowest bits (0x3), and option26=2
    // adds the third (0x7).
    uint32_t paired;
    uint32_t sheet_flags;
  } rows[] = {
      {"own output, three copies the output side repeats", "copies=3\noption5=256\n", "LPT1:", 3, true, 3, 0, 0x5},
      {"own output, one copy", "copies=1\noption5=256\n", "LPT1:", 2, true, 1, 0, 0x5},
      {"own output without the request", "copies=3\n", "LPT1:", 2, true, 3, 0, 0x5},
      {"a document per sheet", "copies=3\noption5=256\noption16=1\n", "LPT1:", 2, true, 3, 0, 0x5},
      {"paired printing", "copies=3\noption5=256\noption26=1\n", "LPT1:", 2, true, 3, 0x3, 0x5},
      {"paired printing of two pages a side", "option26=2\n", "LPT1:", 2, true, 1, 0x7, 0x5},
      {"watermark editing", "copies=3\noption5=256\noption14=1\nwatermark=7\n", "LPT1:", 3, true, 3, 0, 0x1},
      {"output to a file", "copies=2\noption5=256\n", "C:\\OUT\\JOB.PRN", 3, false, 2, 0, 0},
      {"output to a file, a document per sheet", "option16=1\n", "C:\\OUT\\JOB.PRN", 4, false, 1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(SetUp(r.properties, r.port));
    EXPECT_EQ(setup_.output_mode, r.mode);
    EXPECT_EQ(setup_.own_output, r.own);
    // Lockstep and repeated copies exclude each other with own output, and neither holds for a
    // file. The file rows in mode 3 show that the mode alone does not decide it.
    EXPECT_EQ(setup_.lockstep, r.own && r.mode == 2);
    EXPECT_EQ(setup_.output_repeats_copies, r.own && r.mode == 3);
    EXPECT_EQ(setup_.copies, r.copies);
    EXPECT_EQ(setup_.paired_bits, r.paired);
    EXPECT_EQ(setup_.sheet_property_flags, r.sheet_flags);
    // The replay job: the printer, the drawing objects, the mode and the
    // controller as the progress context.
    ASSERT_NE(setup_.replay_job, nullptr);
    EXPECT_STREQ(calls_->printer, kPrinter);
    EXPECT_STREQ(calls_->objects, SpoolPath("~OV0001.OBJ").c_str());
    EXPECT_EQ(calls_->output_mode[0], 1u);
    EXPECT_EQ(calls_->output_mode[1], r.mode);
    // The cast is needed because a base class part may lie at another address than the whole
    // object. The context is handed over as the sink, so the compare has to use the sink's
    // address.
    EXPECT_EQ(calls_->progress_context, static_cast<ReplayProgressSink*>(controller_.get()));
  }
  // The watermark record comes with watermark editing.
  ASSERT_TRUE(SetUp("option14=1\nwatermark=7\n"));
  // An ASSERT, because the two lines after it index the record, and an empty one would be read out
  // of range.
  ASSERT_EQ(setup_.watermark.size(), kWatermarkRecordBytes);
  EXPECT_EQ(setup_.watermark[0], 1);
  EXPECT_EQ(setup_.watermark[813], 7);
}

TEST_F(JobStartTest, OptionsAndTheJournalsValues) {
  // Taken before the setup, so that the check further down sees just the blocks this job start
  // made. The properties binding itself stays in setup_ and is expected to be there.
  const int live = properties_calls_->live;
  ASSERT_TRUE(SetUp("per_sheet=-9\noption9=1\noption8=1\noption11=4\noption10=2\nlayout=5\n"));
  EXPECT_EQ(setup_.first_sheet_tiles, 9);
  EXPECT_TRUE(setup_.reverse_order);
  EXPECT_TRUE(setup_.collate);
  EXPECT_TRUE(setup_.preview);
  EXPECT_EQ(setup_.monitor_value, 2);
  EXPECT_FALSE(setup_.estimate_on);
  // Option 24 is missing from the first properties, and an option that is not served reads as 1.
  // The second setup serves 0, which shows that a served 0 is told apart from no answer.
  EXPECT_EQ(setup_.queue_writer_option, 1);  // not served
  EXPECT_EQ(setup_.document_name, "Report 1");
  EXPECT_EQ(setup_.output_name, "LPT1:");
  EXPECT_EQ(setup_.port_kind, kPortLocal);
  EXPECT_EQ(setup_.data_type, "RAW");
  EXPECT_EQ(setup_.journal_path, JournalPath());
  EXPECT_EQ(setup_.start_time.wYear, 2026);
  EXPECT_EQ(setup_.start_time.wMilliseconds, 250);
  // The context has no print processor callback in this test, and the job is followed all the
  // same. The callback does not decide the following: TheJobIsTheJournalsPrinters answers false
  // and still expects it for the first printer.
  EXPECT_TRUE(setup_.follow_spooler_job);
  EXPECT_NE(setup_.properties, nullptr);
  // The property block made for the job start is released.
  EXPECT_EQ(properties_calls_->live, live);
  ASSERT_TRUE(SetUp("option24=0\nlayout=4\n"));
  EXPECT_EQ(setup_.queue_writer_option, 0);
  EXPECT_TRUE(setup_.estimate_on);
}

// Option 3 answers the pages per sheet: an N-up sheet is one tile, only a
// negative answer (a poster) gives tiles.
TEST_F(JobStartTest, TheFirstSheetsTilesComeOnlyFromAPoster) {
  for (const auto& [properties, tiles] :
       std::vector<std::pair<std::string, int>>{{"per_sheet=4\n", 1}, {"per_sheet=1\n", 1}, {"per_sheet=-6\n", 6}}) {
    SCOPED_TRACE(properties);
    ASSERT_TRUE(SetUp(properties));
    EXPECT_EQ(setup_.first_sheet_tiles, tiles);
  }
}

// The printer's NBPrint value: bit 1 turns the preview off, bit 0 (the
// restart) leaves it.
TEST_F(JobStartTest, ThePrintersNBPrintValueTurnsThePreviewOff) {
  HKEY data = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            (std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter +
                             "\\PrinterDriverData")
                                .c_str(),
                            0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &data, nullptr),
            ERROR_SUCCESS);
  for (const auto& [value, preview] : std::vector<std::pair<DWORD, bool>>{{0, true}, {1, true}, {2, false}, {3, false}}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(RegSetValueExA(data, "NBPrint", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    // The properties ask for the preview in each round, so a preview that is off can come only
    // from the printer's value: 2 and 3 have bit 1 set, 0 and 1 do not.
    ASSERT_TRUE(SetUp("option11=1\n"));
    EXPECT_EQ(setup_.nbprint_flags, value);
    EXPECT_EQ(setup_.preview, preview);
  }
  RegCloseKey(data);
}

// A port serves every printer that prints to it: the job is the journal's
// printer's, whose attributes decide the following.
TEST_F(JobStartTest, TheJobIsTheJournalsPrinters) {
  constexpr char kSecond[] = "ORVIK Second";
  // The properties library is looked up by the journal's printer, so the second printer needs an
  // entry of its own before its job can start.
  ASSERT_EQ(sorvenic::SetItem(kSecond, kItemPropertiesLibrary, "FakeQuillent"), ERROR_SUCCESS);
  hadrumel::QueuePrinter direct;
  direct.attributes = 0x2;
  ASSERT_EQ(hadrumel::SetQueuePrinter(kSecond, direct), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
  std::string asked;
  // The callback captures a local of this test and stays in context_, so no job may be started
  // through the context once the test body has ended. TearDown only closes and releases.
  context_.uses_driver_print_processor = [&](const std::string& printer) {
    asked = printer;
    return false;
  };
  journalwriter::Journal j = BasicJournal();
  j.printer = kSecond;
  Write("~OV0001.P01", "copies=1\n");
  WriteJournal(j);
  ASSERT_TRUE(SetUpPrintJob(*controller_, context_, JournalPath().c_str(), &setup_));
  EXPECT_EQ(setup_.printer, kSecond);
  EXPECT_STREQ(calls_->printer, kSecond);
  EXPECT_EQ(asked, kSecond);
  EXPECT_FALSE(setup_.follow_spooler_job) << "the second printer prints directly";
  // The same journal of the first printer is followed.
  j.printer = kPrinter;
  WriteJournal(j);
  // Closed by hand because the SetUp helper cannot be used here: it would write the basic journal
  // again and lose the printer chosen above.
  engine_->CloseJob(setup_.replay_job);
  setup_ = JobSetup();
  ASSERT_TRUE(SetUpPrintJob(*controller_, context_, JournalPath().c_str(), &setup_));
  EXPECT_TRUE(setup_.follow_spooler_job);
}

// A journal with CR LF ends starts as one with LF ends: its printer is no
// other for the CR.
TEST_F(JobStartTest, AJournalWithCrLfEndsStarts) {
  journalwriter::Journal j = BasicJournal();
  j.crlf = true;
  Write("~OV0001.P01", "copies=2\n");
  WriteJournal(j);
  ASSERT_TRUE(SetUpPrintJob(*controller_, context_, JournalPath().c_str(), &setup_));
  EXPECT_EQ(setup_.printer, kPrinter);
  EXPECT_STREQ(calls_->printer, kPrinter);
  EXPECT_EQ(setup_.copies, 2);
  EXPECT_EQ(setup_.document_name, "Report 1");
  EXPECT_EQ(setup_.output_name, "LPT1:");
  // A CR left on the port would make it a name that is neither a port nor a printer, which
  // PortResolution shows to be taken for a file. The local kind therefore proves that the CR is
  // gone.
  EXPECT_EQ(setup_.port_kind, kPortLocal);
}

TEST_F(JobStartTest, FollowingTheSpoolerJobAndTheRestartConditions) {
  context_.uses_driver_print_processor = [](const std::string& printer) { return printer == kPrinter; };
  std::string asked_queue;
  context_.shared_printer_uses_driver_print_processor = [&](const std::string& queue, const std::string&) {
    asked_queue = queue;
    return true;
  };
  ASSERT_TRUE(SetUp(""));
  EXPECT_TRUE(setup_.follow_spooler_job);
  EXPECT_TRUE(setup_.restart_local);
  EXPECT_FALSE(setup_.restart_network);  // a local port
  EXPECT_FALSE(setup_.print_processor_copies);
  // A printer that prints directly is not followed.
  hadrumel::QueuePrinter direct;
  direct.attributes = 0x2;
  // The attribute stays set for the rest of the test. The local restart condition is still
  // expected further down, so printing directly ends the following but not that condition.
  ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, direct), ERROR_SUCCESS);
  ASSERT_TRUE(SetUp(""));
  EXPECT_FALSE(setup_.follow_spooler_job);
  // A network printer's queue: its print processor makes the copies.
  ASSERT_TRUE(SetUp("copies=2\n", "\\\\server\\colour"));
  EXPECT_EQ(setup_.port_kind, kPortQueue);
  EXPECT_TRUE(setup_.restart_network);
  EXPECT_EQ(asked_queue, "\\\\server\\colour");
  EXPECT_TRUE(setup_.print_processor_copies);
  // There is no option5 in these properties, and on a local port copies=2 would then run in
  // lockstep. The copies are repeated here because the print processor of the network printer
  // makes them.
  EXPECT_TRUE(setup_.output_repeats_copies);
  EXPECT_TRUE(setup_.restart_local);
  if (kOwnLayer) {
    // A local port captured to a network printer: not the local condition
    // (the data go to the network printer), the network one asked of the
    // printer it is captured to.
    hadrumel::RemovePorts();
    ASSERT_EQ(hadrumel::SetPorts({"LPT1:", "FILE:"}), ERROR_SUCCESS);
    Connect("LPT1", "\\\\server\\mono");
    ASSERT_TRUE(SetUp("copies=2\n", "LPT1:"));
    // The key goes as soon as the setup has read it, since setup_ already holds the answer and a
    // later job on LPT1: would otherwise still be captured.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Network\\LPT1");
    EXPECT_EQ(setup_.port_kind, kPortQueue);
    EXPECT_EQ(setup_.remote_name, "\\\\server\\mono");
    EXPECT_FALSE(setup_.restart_local);
    EXPECT_TRUE(setup_.restart_network);
    EXPECT_EQ(asked_queue, "\\\\server\\mono");
    EXPECT_TRUE(setup_.print_processor_copies);
    // Its print processor is not the driver's: neither condition.
    context_.shared_printer_uses_driver_print_processor = [&](const std::string& queue, const std::string&) {
      asked_queue = queue;
      return false;
    };
    Connect("LPT1", "\\\\server\\mono");
    ASSERT_TRUE(SetUp("copies=2\n", "LPT1:"));
    RegDeleteKeyA(HKEY_CURRENT_USER, "Network\\LPT1");
    EXPECT_FALSE(setup_.restart_local);
    EXPECT_FALSE(setup_.restart_network);
    EXPECT_FALSE(setup_.print_processor_copies);
    // The same copies=2 without option5 falls back to not being repeated once the network
    // printer's print processor is not the driver's.
    EXPECT_FALSE(setup_.output_repeats_copies);
  }
#ifndef _WIN32
  // The Windows drive full: the job goes straight to the port, unfollowed,
  // with neither restart condition.
  platform::testing::ScopedDiskSpace full(0, 100 << 20, 0);
  // Option 19 is the threshold of the disk space check. With no byte free, 4096 cannot be less
  // than half, so the Windows drive has no room and the direct bit is set.
  ASSERT_TRUE(SetUp("option19=4096\n", "\\\\server\\colour"));
  EXPECT_EQ(setup_.option_value & kOptionDirect, kOptionDirect);
  EXPECT_FALSE(setup_.follow_spooler_job);
  EXPECT_FALSE(setup_.restart_local);
  EXPECT_FALSE(setup_.restart_network);
#endif
}

TEST_F(JobStartTest, TheSpoolDriveFullTurnsTheRepeatedCopiesIntoLockstep) {
#ifdef _WIN32
  GTEST_SKIP() << "the disks' free space is set through this layer";
#else
  platform::testing::ScopedDiskSpace little(1 << 20, 100 << 20, 1 << 20);
  // The threshold is 2 MB and 1 MB is free, so there is no room. With space these properties give
  // mode 3, as in the first row of the output mode table; without it the mode falls to 2.
  ASSERT_TRUE(SetUp("copies=3\noption5=256\noption19=2097152\n"));
  EXPECT_EQ(setup_.output_mode, 2u);
  EXPECT_EQ(setup_.option_value & kOptionDirect, kOptionDirect);  // one drive: the Windows drive too
#endif
}

TEST_F(JobStartTest, JobsThatCannotStart) {
  struct Row {
    const char* name;
    // Changes the good journal after it is built and before it is written, so each row differs
    // from a job that starts in one point only.
    std::function<void(journalwriter::Journal*)> damage;
  } rows[] = {
      {"no property file", [](journalwriter::Journal* j) { j->sheets[0].properties.clear(); }},
      {"no printer", [](journalwriter::Journal* j) { j->printer.clear(); }},
      {"no port", [](journalwriter::Journal* j) { j->output_ports = {""}; }},
      {"no drawing objects", [](journalwriter::Journal* j) { j->draw_object.clear(); }},
      {"a property file that cannot be read", [](journalwriter::Journal* j) { j->sheets[0].properties = "~OV0009.P01"; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    journalwriter::Journal j = BasicJournal();
    // The property file is there for every row. The last row fails because its journal names
    // ~OV0009.P01, which is not written here.
    Write("~OV0001.P01", "copies=1\n");
    r.damage(&j);
    WriteJournal(j);
    // A setup local to the row, so setup_ keeps its null handle and TearDown has nothing to close.
    JobSetup setup;
    EXPECT_FALSE(SetUpPrintJob(*controller_, context_, JournalPath().c_str(), &setup));
    EXPECT_EQ(setup.replay_job, nullptr);
  }
  // The five rows are all refused before the engine is asked for a replay job, so none of them
  // leaves one behind to be closed.
  EXPECT_EQ(calls_->jobs_created, 0);
  // The replay job cannot be made: the property block goes too.
  calls_->fail_create_job = 100;
  // Read after the rows above, so the compare covers just the setup whose replay job the engine
  // refuses.
  const int live = properties_calls_->live;
  EXPECT_FALSE(SetUp("copies=1\n"));
  EXPECT_EQ(setup_.replay_job, nullptr);
  EXPECT_EQ(properties_calls_->live, live);
  calls_->fail_create_job = 0;
}

// --- the print-to-file choice ---------------------------------------------------

TEST_F(JobStartTest, PrintToFileAsksForTheFileOnlyForTheFilePort) {
  platform::testing::ScopedSaveFileDialog dialog;
  struct Row {
    const char* output;
    bool asks;
  } rows[] = {{"FILE:", true}, {"file", true}, {"File:", true}, {"FILE:x", false}, {"FILES", false},
              {"C:\\OUT\\JOB.PRN", false}, {"FIL", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.output);
    JobSetup setup;
    setup.output_name = r.output;
    // An answer is queued even for the rows that should not ask. A dialog shown by mistake would
    // then take it and be seen twice, in the count of dialogs and in the changed name. Answers
    // left over do no harm, as they are all the same.
    dialog.QueueAnswer("C:\\OUT\\CHOSEN.PRN");
    const size_t before = dialog.dialogs().size();
    EXPECT_TRUE(ChoosePrintFile(context_, &setup));
    EXPECT_EQ(dialog.dialogs().size(), before + (r.asks ? 1 : 0));
    EXPECT_EQ(setup.output_name, r.asks ? "C:\\OUT\\CHOSEN.PRN" : r.output);
  }
  const auto shown = dialog.dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].title, "Output to file");
  ASSERT_EQ(shown[0].filters.size(), 1u);
  EXPECT_EQ(shown[0].filters[0], (std::pair<std::string, std::string>{"Print file", "*.prn"}));
  // The dialog counts its filters from 1, so this selects the single filter of the list.
  EXPECT_EQ(shown[0].filter_index, 1u);
  // The box opens empty: the port's name FILE: is not offered as a file name.
  EXPECT_EQ(shown[0].file, "");
  EXPECT_EQ(shown[0].default_extension, "");
  EXPECT_EQ(shown[0].flags, static_cast<DWORD>(OFN_EXPLORER | OFN_NOLONGNAMES | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
}

TEST_F(JobStartTest, ACancelledFileChoiceStopsTheJob) {
  platform::testing::ScopedSaveFileDialog dialog;
  dialog.QueueCancel();
  JobSetup setup;
  setup.output_name = "FILE:";
  // False stops the job. The name has to stay FILE: as well, so that a cancelled dialog leaves
  // nothing that could be taken for a chosen file.
  EXPECT_FALSE(ChoosePrintFile(context_, &setup));
  EXPECT_EQ(setup.output_name, "FILE:");
}

// The third argument limits how many characters count, so the colon after FILE does not matter at
// 4. A string that ends early sorts first: the end of FIL is compared with the E of FILE and is
// lower.
TEST(PrefixCompare, FoldsOnlyLettersAToZ) {
  EXPECT_EQ(PrefixCompare("file:", "FILE", 4), 0);
  EXPECT_EQ(PrefixCompare("FILE", "FILE:", 4), 0);
  EXPECT_LT(PrefixCompare("FIL", "FILE", 4), 0);
  EXPECT_GT(PrefixCompare("FILF", "FILE", 4), 0);
  // These two bytes differ by 0x20, just as a small and a capital letter do, so folding by that
  // bit alone would make them equal.
  EXPECT_NE(PrefixCompare("\xe9", "\xc9", 1), 0);  // only a-z fold
  // With a count of 0 nothing is compared, and any two strings are equal.
  EXPECT_EQ(PrefixCompare("abc", "xyz", 0), 0);
}

}  // namespace
}  // namespace varnokel::testing
