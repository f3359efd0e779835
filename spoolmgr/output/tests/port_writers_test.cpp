// The port writers against the spool channel stand-in: what reaches the
// printer's document and when, the document modes, partial and failing
// writes, pacing against a queue that lags, cancelling, the writer choice,
// the Windows 9x port setting and the print-processor tests.
#include "output/port_writers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "channel_store.h"
#include "job_store.h"
#include "output/tests/output_fixture.h"
#include "records/channel_records.h"
#include "output/restart_data.h"
#include "sorvenic_store.h"

namespace varnokel {
namespace {

using testing::DocumentBytes;
using testing::Documents;
using testing::FakeOutputJob;
using testing::kPrinter;
using testing::VirtualClock;

// Bytes that show where each one came from.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7 + 1) & 0xFF);
  return s;
}

class PortWriterTest : public testing::SpoolFixture {
 protected:
  PortJob Job(int kind = 100) const {
    PortJob j;
    j.printer = kPrinter;
    j.document = "Report 1";
    j.port = "LPT1:";
    j.port_kind = kind;
    return j;
  }
  // What the printer's only document holds now.
  std::string Received() const {
    const auto docs = Documents();
    return docs.empty() ? std::string("<no document>") : DocumentBytes(docs.back());
  }
  VirtualClock clock_;
};

// --- buffering -----------------------------------------------------------------

struct BufferCase {
  const char* name;
  std::vector<size_t> writes;
  std::vector<size_t> received;  // bytes at the channel after each write
  size_t after_flush;
};

TEST_F(PortWriterTest, ThePacedWritersBufferIn4096ByteSteps) {
  // Append while it fits; else top the buffer up and write it when the rest
  // fits the buffer, or write what is buffered and the new bytes at once.
  const BufferCase cases[] = {
      {"5000 into an empty buffer", {5000}, {5000}, 5000},
      {"3000 then 3000", {3000, 3000}, {0, 4096}, 6000},
      {"100 then 10000", {100, 10000}, {0, 10100}, 10100},
      {"a full buffer then 1", {4096, 1}, {0, 4096}, 4097},
      {"three that fill it exactly", {1000, 1000, 2096}, {0, 0, 0}, 4096},
      {"a rest just under a buffer", {2000, 6000}, {0, 4096}, 8000},
      {"a rest of a whole buffer", {2000, 6192}, {0, 8192}, 8192},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    PacedQueueWriter writer(Job(), clock_);
    ASSERT_NE(writer.OpenDocument(), 0u);
    std::string sent;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::string bytes = Pattern(c.writes[i], static_cast<int>(i));
      ASSERT_EQ(writer.WriteData(bytes.data(), static_cast<DWORD>(bytes.size())), 1);
      sent += bytes;
      const std::string got = Received();
      EXPECT_EQ(got.size(), c.received[i]) << "after write " << i;
      EXPECT_EQ(got, sent.substr(0, got.size()));
    }
    EXPECT_EQ(writer.GetBytesWritten(), sent.size());
    ASSERT_EQ(writer.FlushData(), 1);
    EXPECT_EQ(Received().size(), c.after_flush);
    EXPECT_EQ(writer.CloseDocument(), 1);
    EXPECT_EQ(Received(), sent);
    EXPECT_TRUE(Documents().back().ended);
  }
}

TEST_F(PortWriterTest, TheBufferedDirectWriterWritesWholeChunksAndKeepsTheRest) {
  // Over the buffer: top it up and write it, then whole chunks straight
  // from the data; the rest waits in the buffer.
  const BufferCase cases[] = {
      {"5000 into an empty buffer", {5000}, {4096}, 5000}, {"3000 then 3000", {3000, 3000}, {0, 4096}, 6000},
      {"100 then 10000", {100, 10000}, {0, 8192}, 10100},  {"a full buffer then 1", {4096, 1}, {0, 4096}, 4097},
      {"two whole chunks", {8192}, {8192}, 8192},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A smaller size asked for is 4096.
    BufferedDirectWriter writer(Job(1), clock_, 1000);
    ASSERT_NE(writer.OpenDocument(), 0u);
    EXPECT_EQ(Documents().back().mode, kDocModePort);
    std::string sent;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      const std::string bytes = Pattern(c.writes[i], static_cast<int>(i));
      ASSERT_EQ(writer.WriteData(bytes.data(), static_cast<DWORD>(bytes.size())), 1);
      sent += bytes;
      EXPECT_EQ(Received().size(), c.received[i]) << "after write " << i;
    }
    ASSERT_EQ(writer.FlushData(), 1);
    EXPECT_EQ(Received().size(), c.after_flush);
    writer.CloseDocument();
    EXPECT_EQ(Received(), sent);
  }
}

TEST_F(PortWriterTest, QueueAndDirectWritersWriteAtOnceAndCountThePage) {
  for (int direct = 0; direct < 2; ++direct) {
    SCOPED_TRACE(direct ? "direct" : "queue");
    std::unique_ptr<QueueWriter> writer =
        direct ? std::make_unique<DirectWriter>(Job(), clock_) : std::make_unique<QueueWriter>(Job(), clock_);
    ASSERT_NE(writer->OpenDocument(), 0u);
    EXPECT_EQ(Documents().back().mode, direct ? kDocModePort : kDocModeQueue);
    EXPECT_EQ(Documents().back().output, "LPT1:");
    EXPECT_EQ(Documents().back().datatype, "RAW");
    const std::string a = Pattern(5000, 1), b = Pattern(300, 2);
    ASSERT_EQ(writer->WriteData(a.data(), 5000), 1);
    EXPECT_EQ(Received(), a);
    int progress = -1;
    ASSERT_EQ(writer->GetPageProgress(&progress), 1);
    EXPECT_EQ(progress, 5000);
    writer->EndPage();
    ASSERT_EQ(writer->WriteData(b.data(), 300), 1);
    ASSERT_EQ(writer->GetPageProgress(&progress), 1);
    EXPECT_EQ(progress, 300);
    // These writers keep neither their id nor their count for others.
    EXPECT_EQ(writer->GetJobId(), 0u);
    EXPECT_EQ(writer->GetBytesWritten(), 0u);
    EXPECT_EQ(writer->WriteDirect("x", 1), 1);
    EXPECT_EQ(Received(), a + b);
    writer->CloseDocument();
    EXPECT_TRUE(Documents().back().ended);
  }
}

TEST_F(PortWriterTest, TheDocumentNameIsCutTo263Bytes) {
  PortJob job = Job();
  job.document = std::string(300, 'd');
  QueueWriter writer(job, clock_);
  ASSERT_NE(writer.OpenDocument(), 0u);
  EXPECT_EQ(Documents().back().name, std::string(263, 'd'));
}

// --- the port refuses mode 2 -----------------------------------------------------

TEST_F(PortWriterTest, ADirectWriterFallsBackToModeZeroWhereModeTwoIsRefused) {
  ASSERT_EQ(hadrumel::SetModeTwoRefused(kPrinter, true), ERROR_SUCCESS);
  DirectWriter direct(Job(), clock_);
  ASSERT_NE(direct.OpenDocument(), 0u);
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Documents()[0].mode, kDocModeQueue);
  direct.CloseDocument();
  // The buffered direct writer asks for mode 2 only.
  BufferedDirectWriter buffered(Job(1), clock_, kPortBufferBytes);
  EXPECT_EQ(buffered.OpenDocument(), 0u);
  EXPECT_EQ(Documents().size(), 1u);
}

// --- partial and failing writes --------------------------------------------------

// Every writer class, opened.
std::vector<std::unique_ptr<PortWriter>> EveryWriter(const PortJob& job, OutputClock& clock) {
  std::vector<std::unique_ptr<PortWriter>> writers;
  writers.push_back(std::make_unique<QueueWriter>(job, clock));
  writers.push_back(std::make_unique<DirectWriter>(job, clock));
  writers.push_back(std::make_unique<BufferedDirectWriter>(job, clock, kPortBufferBytes));
  writers.push_back(std::make_unique<PacedQueueWriter>(job, clock));
  writers.push_back(std::make_unique<CancellingQueueWriter>(job, clock));
  return writers;
}

TEST_F(PortWriterTest, AShortWriteIsContinuedUntilEveryByteIsWritten) {
  ASSERT_EQ(hadrumel::SetWriteLimit(kPrinter, 1000), ERROR_SUCCESS);
  for (auto& writer : EveryWriter(Job(), clock_)) {
    SCOPED_TRACE(typeid(*writer).name());
    ASSERT_NE(writer->OpenDocument(), 0u);
    const std::string a = Pattern(10000, 3), b = Pattern(2500, 4);
    ASSERT_EQ(writer->WriteData(a.data(), 10000), 1);
    ASSERT_EQ(writer->WriteData(b.data(), 2500), 1);
    writer->FlushData();
    writer->CloseDocument();
    EXPECT_EQ(Received(), a + b);
  }
}

TEST_F(PortWriterTest, AWriteThatTakesNothingFails) {
  ASSERT_EQ(hadrumel::SetWriteLimit(kPrinter, 0), ERROR_SUCCESS);
  for (auto& writer : EveryWriter(Job(), clock_)) {
    SCOPED_TRACE(typeid(*writer).name());
    ASSERT_NE(writer->OpenDocument(), 0u);
    const std::string a = Pattern(10000, 5);
    EXPECT_EQ(writer->WriteData(a.data(), 10000), 0);
    EXPECT_TRUE(writer->write_failed());
    writer->CloseDocument();
  }
}

TEST_F(PortWriterTest, AFailedWriteFailsWithEveryErrorAndOnlyInvalidParameterLeavesTheFlag) {
  struct Case {
    DWORD error;
    bool flag;
  } cases[] = {{ERROR_NOT_ENOUGH_MEMORY, true}, {ERROR_INVALID_PARAMETER, false}};
  for (const Case& c : cases) {
    // The second call of WriteChannel fails: the buffered direct writer's
    // second chunk of one piece, the others' second write.
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, c.error, 1), ERROR_SUCCESS);
    for (auto& writer : EveryWriter(Job(), clock_)) {
      SCOPED_TRACE(std::string(typeid(*writer).name()) + " error " + std::to_string(c.error));
      ASSERT_NE(writer->OpenDocument(), 0u);
      const std::string a = Pattern(9000, 6);
      int results = 0;
      for (int i = 0; i < 3; ++i) results += writer->WriteData(a.data(), 9000);
      EXPECT_LT(results, 3);
      EXPECT_EQ(writer->write_failed(), c.flag);
      writer->CloseDocument();
    }
  }
}

TEST_F(PortWriterTest, CloseDocumentSaysWhetherWhatWasStillBufferedWentOut) {
  // The channel takes nothing more: what a buffering writer still holds at
  // the close does not reach the printer, and the close says so.
  for (bool fails : {false, true}) {
    if (fails) {
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_GEN_FAILURE), ERROR_SUCCESS);
    }
    for (auto& writer : EveryWriter(Job(), clock_)) {
      SCOPED_TRACE(std::string(typeid(*writer).name()) + (fails ? ", the channel fails" : ""));
      ASSERT_NE(writer->OpenDocument(), 0u);
      const std::string a = Pattern(100, 10);
      const int accepted = writer->WriteData(a.data(), 100);
      const bool buffers = dynamic_cast<QueueWriter*>(writer.get()) == nullptr;
      // An unbuffered writer's write fails at once; a buffering one's at the close.
      EXPECT_EQ(accepted, fails && !buffers ? 0 : 1);
      EXPECT_EQ(writer->CloseDocument(), fails && buffers ? 0 : 1);
      // Not ended while it still owes them: a later close tries again.
      EXPECT_EQ(Documents().back().ended, !(fails && buffers));
      EXPECT_EQ(Received(), fails ? "" : a);
    }
  }
}

// A document the channel did not end is not reported closed: it stays
// open with what the writer held, and the next close ends it whole. The
// same for a buffering writer whose last bytes the channel refused.
TEST_F(PortWriterTest, ACloseThatDidNotEndTheDocumentFailsAndTheNextCloseEndsIt) {
  struct Case {
    const char* name;
    int call;  // the channel call that fails at the first close
  } cases[] = {{"the document's end is refused", 4}, {"the last bytes are refused", 7}};
  for (const Case& c : cases) {
    for (auto& writer : EveryWriter(Job(), clock_)) {
      const bool buffers = dynamic_cast<QueueWriter*>(writer.get()) == nullptr;
      if (c.call == 7 && !buffers) continue;  // nothing is held at the close
      SCOPED_TRACE(std::string(typeid(*writer).name()) + ", " + c.name);
      // The failure is read as the printer opens: once, at the close.
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, c.call, ERROR_GEN_FAILURE, 0, 1), ERROR_SUCCESS);
      ASSERT_NE(writer->OpenDocument(), 0u);
      ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, c.call, 0), ERROR_SUCCESS);
      const std::string a = Pattern(100, 11);
      ASSERT_EQ(writer->WriteData(a.data(), 100), 1);
      EXPECT_EQ(writer->CloseDocument(), 0);
      EXPECT_FALSE(Documents().back().ended);
      if (c.call == 4) {
        EXPECT_TRUE(writer->document_open());
      }
      EXPECT_EQ(writer->CloseDocument(), 1);
      EXPECT_FALSE(writer->document_open());
      EXPECT_TRUE(Documents().back().ended);
      EXPECT_EQ(Received(), a);
    }
  }
}

// --- pacing ------------------------------------------------------------------------

class PacingTest : public PortWriterTest {
 protected:
  // Writes `n` pieces of 4096 bytes; the virtual milliseconds each took.
  std::vector<DWORD> WritePieces(PortWriter& writer, int n) {
    std::vector<DWORD> took;
    const std::string piece = Pattern(4096, 7);
    for (int i = 0; i < n; ++i) {
      const DWORD before = clock_.now;
      EXPECT_EQ(writer.WriteData(piece.data(), 4096), 1);
      took.push_back(clock_.now - before);
    }
    return took;
  }
  static std::vector<int> Stalls(const std::vector<DWORD>& took) {
    std::vector<int> at;
    for (size_t i = 0; i < took.size(); ++i)
      if (took[i] != 0) at.push_back(static_cast<int>(i));
    return at;
  }
};

TEST_F(PacingTest, AQueueThatNeverMovesCostsALittleOverFiveSecondsEvery61440Bytes) {
  // Job 1 of the printer: its queue progress stays at 0.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 1, 0, 0), ERROR_SUCCESS);
  PacedQueueWriter writer(Job(), clock_);
  ASSERT_EQ(writer.OpenDocument(), 1u);
  const std::vector<DWORD> took = WritePieces(writer, 40);
  // Pacing is due once more than 61440 bytes came since the last: after
  // piece 16 (65536 bytes), then after piece 32 (131072 - 65536 > 61440).
  EXPECT_EQ(Stalls(took), (std::vector<int>{15, 31}));
  // Each waits in 100 ms steps until the progress has stood still for more
  // than 5000 ms.
  EXPECT_EQ(took[15], 5100u);
  EXPECT_EQ(took[31], 5100u);
  // The page end paces too, and is not yet due.
  const DWORD before = clock_.now;
  writer.EndPage();
  EXPECT_EQ(clock_.now, before);
}

TEST_F(PacingTest, AQueueThatMovesIsWaitedForUntilItIsOneWindowBehind) {
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 1, 0, 0), ERROR_SUCCESS);
  DWORD printed = 0;
  // The printer takes 1000 bytes every 100 ms.
  clock_.on_sleep = [&] {
    printed += 1000;
    hadrumel::SetQueueJob(kPrinter, 1, 0, printed);
  };
  PacedQueueWriter writer(Job(), clock_);
  ASSERT_EQ(writer.OpenDocument(), 1u);
  const std::vector<DWORD> took = WritePieces(writer, 16);
  // 65536 written: the wait ends once 65536 - 30720 = 34816 are taken.
  EXPECT_EQ(took[15], 3500u);
  EXPECT_EQ(printed, 35000u);
}

TEST_F(PacingTest, AQueueThatMovesSlowlyIsWaitedForLongerThanFiveSecondsInAll) {
  // Each move of the queue starts the 5000 ms again: a queue that never
  // stands still that long is waited for until it is one window behind
  // (34816 of 65536 bytes taken), however long that takes in all.
  struct Case {
    const char* name;
    int every;       // the queue moves after every `every`-th wait of 100 ms ...
    DWORD bytes;     // ... by this many bytes
    DWORD took;
  } cases[] = {
      {"500 bytes every 100 ms", 1, 500, 7000},      // 70 moves
      {"8000 bytes every 2000 ms", 20, 8000, 10000},  // 5 moves, standing still 1900 ms between
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedQueueWriter writer(Job(), clock_);
    const DWORD id = writer.OpenDocument();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, id, 0, 0), ERROR_SUCCESS);
    DWORD printed = 0;
    int waits = 0;
    clock_.on_sleep = [&] {
      if (++waits % c.every == 0) printed += c.bytes;
      hadrumel::SetQueueJob(kPrinter, id, 0, printed);
    };
    const std::vector<DWORD> took = WritePieces(writer, 16);
    EXPECT_EQ(took[15], c.took);
    clock_.on_sleep = nullptr;
    writer.CloseDocument();
  }
}

TEST_F(PacingTest, APrinterThatKeepsUpCostsNothing) {
  // Without a count of its own the stand-in's queue has taken every byte.
  PacedQueueWriter writer(Job(), clock_);
  ASSERT_NE(writer.OpenDocument(), 0u);
  WritePieces(writer, 40);
  writer.EndPage();
  writer.CloseDocument();
  EXPECT_EQ(clock_.sleeps, 0);
}

TEST_F(PacingTest, RestartDataOnAPrinterQueueArePacedByThePrintProcessor) {
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 1, 0, 0), ERROR_SUCCESS);
  testing::FakeOutputJob job;
  RestartData restart(job);
  for (int kind : {-1, 100}) {
    SCOPED_TRACE(kind);
    clock_.sleeps = 0;
    PacedQueueWriter writer(Job(kind), clock_);
    ASSERT_NE(writer.OpenDocument(), 0u);
    writer.SetRestartData(&restart);
    // Restart data count what they send without writing it here.
    writer.AddSentBytes(70000);
    writer.Pace();
    EXPECT_EQ(clock_.sleeps, kind == -1 ? 0 : 51);
    writer.CloseDocument();
    ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 2, 0, 0), ERROR_SUCCESS);
  }
}

TEST_F(PacingTest, APagesProgressIsTheQueuesCountPastThePageMark) {
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 1, 0, 0), ERROR_SUCCESS);
  PacedQueueWriter writer(Job(), clock_);
  ASSERT_EQ(writer.OpenDocument(), 1u);
  const std::string a = Pattern(10000, 8);
  ASSERT_EQ(writer.WriteData(a.data(), 10000), 1);
  writer.FlushData();
  writer.EndPage();  // mark at 10000
  int progress = -1;
  for (DWORD printed : {12000u, 10000u, 5000u}) {
    ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 1, 0, printed), ERROR_SUCCESS);
    ASSERT_EQ(writer.GetPageProgress(&progress), 1);
    EXPECT_EQ(progress, printed > 10000 ? static_cast<int>(printed - 10000) : 0) << printed;
  }
  // A job the queue no longer knows gives no answer.
  ASSERT_EQ(hadrumel::RemoveQueueJob(kPrinter, 1), ERROR_SUCCESS);
  EXPECT_EQ(writer.GetPageProgress(&progress), 0);
}

// --- aborting ----------------------------------------------------------------------

TEST_F(PortWriterTest, TheCancellingWriterCancelsTheJobAndStillWritesItsBuffer) {
  for (int cancelling = 0; cancelling < 2; ++cancelling) {
    SCOPED_TRACE(cancelling ? "cancelling" : "paced");
    std::unique_ptr<PacedQueueWriter> writer = cancelling ? std::make_unique<CancellingQueueWriter>(Job(1), clock_)
                                                          : std::make_unique<PacedQueueWriter>(Job(1), clock_);
    const DWORD id = writer->OpenDocument();
    ASSERT_NE(id, 0u);
    const std::string a = Pattern(1500, 9);
    ASSERT_EQ(writer->WriteData(a.data(), 1500), 1);
    EXPECT_EQ(writer->AbortDocument(), 0);
    writer->CloseDocument();
    const auto job = hadrumel::ReadQueueJob(kPrinter, id);
    EXPECT_EQ(job.last_command, cancelling ? channel_record::kJobControlCancel : 0u);
    EXPECT_EQ((job.status & channel_record::kJobDeleting) != 0, cancelling == 1);
    EXPECT_EQ(Received(), a);
    EXPECT_TRUE(Documents().back().ended);
  }
}

// --- the choice --------------------------------------------------------------------

TEST_F(PortWriterTest, TheWriterIsChosenByPortKindDirectnessRestartDataAndOption24) {
  struct Case {
    int kind;
    bool direct;
    bool restart;
    bool option24;
    const std::type_info& writer;
    DWORD mode;
  } cases[] = {
      {-1, false, true, false, typeid(PacedQueueWriter), 0},     {-1, true, false, true, typeid(QueueWriter), 0},
      {1, true, true, true, typeid(BufferedDirectWriter), 2},    {1, false, true, true, typeid(PacedQueueWriter), 0},
      {1, false, false, true, typeid(CancellingQueueWriter), 0}, {1, false, false, false, typeid(PacedQueueWriter), 0},
      {100, true, true, true, typeid(DirectWriter), 2},          {100, false, true, false, typeid(PacedQueueWriter), 0},
      {100, false, false, true, typeid(QueueWriter), 0},
  };
  DWORD expected_id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.direct ? " direct" : "") + (c.restart ? " restart" : "") +
                 (c.option24 ? " option24" : ""));
    FakeOutputJob job;
    job.port_kind = c.kind;
    job.print_option_flags = c.direct ? kPrintStraightToPort | 0x1 : 0x1;
    job.queue_writer_option = c.option24;
    std::unique_ptr<PortWriter> writer = CreatePortWriter(job, c.restart, clock_);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(typeid(*writer), c.writer);
    ++expected_id;
    EXPECT_EQ(job.job_ids, std::vector<DWORD>{expected_id});
    EXPECT_TRUE(writer->document_open());
    EXPECT_EQ(Documents().back().mode, c.mode);
    writer->CloseDocument();
  }
}

TEST_F(PortWriterTest, AWriterWhosePrinterCannotBeOpenedIsNotMade) {
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  FakeOutputJob job;
  EXPECT_EQ(CreatePortWriter(job, false, clock_), nullptr);
  EXPECT_TRUE(job.job_ids.empty());
  job.port_kind = 0;  // a file is no port
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, 0), ERROR_SUCCESS);
  EXPECT_EQ(CreatePortWriter(job, false, clock_), nullptr);
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 3, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  job.port_kind = -1;
  EXPECT_EQ(CreatePortWriter(job, true, clock_), nullptr);
  EXPECT_TRUE(job.job_ids.empty());
}

// --- the Windows 9x port setting -----------------------------------------------------

class PortSettingTest : public PortWriterTest {
 protected:
  static constexpr char kDriver[] = "Ports\\0001";
  static constexpr char kClass[] = "System\\CurrentControlSet\\Services\\Class\\Ports\\0001";

  void SetUp() override {
    PortWriterTest::SetUp();
#ifdef _WIN32
    GTEST_SKIP() << "HKEY_DYN_DATA is a Windows 9x root: the test's private tree does not redirect it, and the "
                    "configuration manager's list would be written into the machine's own registry";
#endif
    // A second device first, whose port is another.
    ListPort("ROOT\\PORTS\\0000", "COM1", "Ports\\0000");
    ListPort("ROOT\\PORTS\\0001", "LPT1", kDriver);
  }
  static void SetValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetText(HKEY root, const std::string& path, const char* name, const std::string& text) {
    SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }
  static void ListPort(const std::string& hardware, const std::string& port, const std::string& driver) {
    static int n = 0;
    SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C" + std::to_string(++n), "HardWareKey", hardware);
    SetText(HKEY_LOCAL_MACHINE, "Enum\\" + hardware, "PortName", port);
    SetText(HKEY_LOCAL_MACHINE, "Enum\\" + hardware, "Driver", driver);
  }
  static void SetSetting(const std::string& bytes, DWORD type = REG_BINARY) {
    SetValue(HKEY_LOCAL_MACHINE, kClass, "ECB", type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  static std::string Setting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClass, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
    char data[64];
    DWORD size = sizeof(data), type = 0;
    const LONG rc = RegQueryValueExA(key, "ECB", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(data, size) : "<none>";
  }
  // 12 bytes: the length word 12, then bytes 4 to 11.
  static std::string Value(std::vector<uint8_t> tail, uint32_t length = 12) {
    std::string v = testing::Bytes().Word(length).bytes;
    for (uint8_t b : tail) v += static_cast<char>(b);
    return v;
  }
};

TEST_F(PortSettingTest, TheSettingIsOffWhileTheDocumentIsOpenAndComesBackAsItWas) {
  const std::string before = Value({7, 8, 9, 1, 5, 6, 7, 8});
  SetSetting(before);
  EXPECT_EQ(FindPortDriverKey("lpt1:"), kDriver);
  {
    BufferedDirectWriter writer(Job(1), clock_, kPortBufferBytes);
    ASSERT_NE(writer.OpenDocument(), 0u);
    EXPECT_EQ(Setting(), Value({0, 0, 0, 1, 5, 6, 7, 8}));
    writer.CloseDocument();
    EXPECT_EQ(Setting(), before);
    // Opened again after a failed write: off again, back again at the end.
    ASSERT_NE(writer.OpenDocument(), 0u);
    EXPECT_EQ(Setting(), Value({0, 0, 0, 1, 5, 6, 7, 8}));
  }
  EXPECT_EQ(Setting(), before);
}

TEST_F(PortSettingTest, ASettingThatDoesNotAllowTheChangeIsLeftAlone) {
  struct Case {
    const char* name;
    std::string value;
    DWORD type;
  } cases[] = {
      {"byte 7 is 0", Value({7, 8, 9, 0, 5, 6, 7, 8}), REG_BINARY},
      {"byte 7 is 2", Value({7, 8, 9, 2, 5, 6, 7, 8}), REG_BINARY},
      {"not binary", Value({7, 8, 9, 1, 5, 6, 7, 8}), REG_SZ},
      {"a length word of 16", Value({7, 8, 9, 1, 5, 6, 7, 8, 0, 0, 0, 0}, 16), REG_BINARY},
      {"a length word of 11", Value({7, 8, 9, 1, 5, 6, 7, 8}, 11), REG_BINARY},
      {"8 bytes", Value({7, 8, 9, 1}), REG_BINARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSetting(c.value, c.type);
    BufferedDirectWriter writer(Job(1), clock_, kPortBufferBytes);
    ASSERT_NE(writer.OpenDocument(), 0u);
    EXPECT_EQ(Setting(), c.value);
    writer.CloseDocument();
    EXPECT_EQ(Setting(), c.value);
  }
}

TEST_F(PortSettingTest, APortThatIsNotListedOrADocumentThatDoesNotOpenChangesNothingForGood) {
  const std::string before = Value({7, 8, 9, 1, 5, 6, 7, 8});
  SetSetting(before);
  PortJob other = Job(1);
  other.port = "LPT2:";
  {
    BufferedDirectWriter writer(other, clock_, kPortBufferBytes);
    ASSERT_NE(writer.OpenDocument(), 0u);
    EXPECT_EQ(Setting(), before);
  }
  // The document is refused: the setting was changed and is put back when
  // the writer goes.
  ASSERT_EQ(hadrumel::SetModeTwoRefused(kPrinter, true), ERROR_SUCCESS);
  {
    BufferedDirectWriter writer(Job(1), clock_, kPortBufferBytes);
    EXPECT_EQ(writer.OpenDocument(), 0u);
    EXPECT_EQ(Setting(), Value({0, 0, 0, 1, 5, 6, 7, 8}));
  }
  EXPECT_EQ(Setting(), before);
  // Changed by someone else meanwhile so that byte 7 is 0: left as it is.
  ASSERT_EQ(hadrumel::SetModeTwoRefused(kPrinter, false), ERROR_SUCCESS);
  {
    BufferedDirectWriter writer(Job(1), clock_, kPortBufferBytes);
    ASSERT_NE(writer.OpenDocument(), 0u);
    SetSetting(Value({0, 0, 0, 0, 5, 6, 7, 8}));
  }
  EXPECT_EQ(Setting(), Value({0, 0, 0, 0, 5, 6, 7, 8}));
}

// --- the print processor --------------------------------------------------------------

class PrintProcessorTest : public PortWriterTest {
 protected:
  void SetUp() override {
    PortWriterTest::SetUp();
    ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemPrintProcessor, "OV650PP"), ERROR_SUCCESS);
  }
  static void Printer(const std::string& name, const std::string& processor, DWORD attributes,
                      const std::string& server = "", const std::string& share = "") {
    hadrumel::QueuePrinter q;
    q.print_processor = processor;
    q.attributes = attributes;
    q.server = server;
    q.share = share;
    ASSERT_EQ(hadrumel::SetQueuePrinter(name, q), ERROR_SUCCESS);
  }
};

TEST_F(PrintProcessorTest, ThePrintersOwnPrintProcessorIsComparedByteForByte) {
  struct Case {
    const char* processor;
    DWORD attributes;
    bool answer;
  } cases[] = {
      {"OV650PP", 0x40, true}, {"OV650PP", channel_record::kPrinterDirect, false},
      {"ov650pp", 0, false},   {"OV650PP ", 0, false},
      {"WinPrint", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processor);
    Printer(kPrinter, c.processor, c.attributes);
    std::string got;
    EXPECT_EQ(GetPrintProcessor(kPrinter, &got), c.attributes != channel_record::kPrinterDirect);
    if (c.attributes != channel_record::kPrinterDirect) {
      EXPECT_EQ(got, c.processor);
    }
    EXPECT_EQ(UsesDriverPrintProcessor(kPrinter), c.answer);
  }
  // Without driver item 30 no print processor is the driver package's.
  Printer(kPrinter, "OV650PP", 0);
  ASSERT_EQ(sorvenic::RemoveItem(kPrinter, kItemPrintProcessor), ERROR_SUCCESS);
  EXPECT_FALSE(UsesDriverPrintProcessor(kPrinter));
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  std::string got;
  EXPECT_FALSE(GetPrintProcessor(kPrinter, &got));
}

TEST_F(PrintProcessorTest, ASharedPrinterIsFoundAmongItsServersSharesInCapitals) {
  Printer("\\\\SRV\\Laser", "OV650PP", 0x8, "\\\\SRV", "LASER");
  Printer("\\\\SRV\\Ink", "OV650PP", 0x8 | channel_record::kPrinterDirect, "\\\\SRV", "INK");
  Printer("\\\\SRV\\Plain", "WinPrint", 0x8, "\\\\SRV", "PLAIN");
  Printer("\\\\SRV\\Mixed", "OV650PP", 0x8, "\\\\SRV", "Mixed");
  struct Case {
    const char* name;
    bool answer;
  } cases[] = {
      {"\\\\SRV\\laser", true},                             // the share part is upper-cased
      {"\\\\SRV\\LASER", true},   {"\\\\SRV\\ink", false},  // prints directly
      {"\\\\SRV\\plain", false},                            // another print processor
      {"\\\\SRV\\Mixed", false},                            // listed as it was created, compared in capitals
      {"\\\\SRV\\nobody", false}, {"\\\\SRV", false},       // no third backslash
      {"LPT1:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedPrinterUsesDriverPrintProcessor(c.name, kPrinter), c.answer) << c.name;
}

}  // namespace
}  // namespace varnokel
