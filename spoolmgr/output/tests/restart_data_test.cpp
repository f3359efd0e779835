// Restart data against hand-built records: the head of the printer data
// stream, the command file, the page-data files and where they split, the
// inline stream, cancelling, and the leftovers of earlier jobs.
#include "output/restart_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_store.h"
#include "job_store.h"
#include "output/tests/output_fixture.h"
#include "platform/testing.h"
#include "port_data.h"
#include "output/port_writers.h"
#include "output/print_data_reader.h"
#include "records/channel_records.h"

namespace varnokel {
namespace {

using testing::Bytes;
using testing::DocumentBytes;
using testing::Documents;
using testing::FileBytes;
using testing::kPrinter;

// The records as the print processor expects them, word by word.
Bytes Identity(uint32_t code, uint32_t id, const std::string& printer = kPrinter) {
  Bytes b;
  b.Word(40).Word(0).Word(code).Word(id).Text("OVPT").Word(1).Text(printer).Zeros(32 - printer.size());
  return b;
}
std::string Command(uint32_t code, uint32_t id, const std::vector<uint32_t>& words = {}) {
  Bytes b;
  b.Word(static_cast<uint32_t>(4 * words.size())).Word(0x40000).Word(code).Word(id);
  for (uint32_t w : words) b.Word(w);
  return b.bytes;
}
std::string PathCommand(uint32_t code, uint32_t id, const std::string& path) {
  return Bytes().Word(static_cast<uint32_t>(path.size())).Word(0x40000).Word(code).Word(id).Text(path).bytes;
}
std::string Data(uint32_t code, uint32_t id, const std::string& piece, bool bit31 = false) {
  return Bytes()
      .Word(static_cast<uint32_t>(piece.size()) | (bit31 ? 0x80000000u : 0))
      .Word(0x30000)
      .Word(code)
      .Word(id)
      .Text(piece)
      .bytes;
}
std::string FileEnd(uint32_t id) { return Bytes().Word(0).Word(0x10000).Word(0).Word(id).bytes; }
std::string CancelMark() { return Bytes().Word(0).Word(0x20000).Word(1).Word(0).bytes; }

std::string Piece(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

// The restart files of the spool folder, by extension.
std::vector<std::string> RestartFiles(const char* extension) {
  std::vector<std::string> names;
  for (const std::string& name : platform::testing::FindWindowsFiles(std::string(testing::kSpool) + "\\~ov*" + extension))
    names.push_back(std::string(testing::kSpool) + "\\" + name);
  return names;
}

class RestartDataTest : public testing::SpoolFixture {
 protected:
  // A paced writer on the job's printer (the writer restart data go
  // through) and the restart data in `mode`.
  void Begin(int mode, int kind = 100, uint64_t split = kPageFileSplitBytes) {
    job_.port_kind = kind;
    PortJob names;
    names.printer = kPrinter;
    names.document = "Report 1";
    names.port = "LPT1:";
    names.port_kind = kind;
    writer_ = std::make_unique<PacedQueueWriter>(names, clock_);
    id_ = writer_->OpenDocument();
    ASSERT_NE(id_, 0u);
    restart_ = std::make_unique<RestartData>(job_, split);
    restart_->set_enabled(true);
    restart_->set_mode(mode);
    restart_->SetWriter(writer_.get(), writer_->GetJobId());
    writer_->SetRestartData(restart_.get());
    ASSERT_TRUE(restart_->FetchPrinterName());
    ASSERT_TRUE(restart_->FetchSpoolFolder(clock_));
  }
  // The printer data stream so far.
  std::string Stream() {
    writer_->FlushData();
    return DocumentBytes(Documents().back());
  }
  // The stream's head in file mode: identity, begin, the command file.
  std::string Head(uint32_t begin_word) {
    return Identity(0, id_).bytes + Command(1, id_, {1, begin_word}) + PathCommand(3, id_, restart_->command_file());
  }

  testing::FakeOutputJob job_;
  testing::VirtualClock clock_;
  std::unique_ptr<PacedQueueWriter> writer_;
  std::unique_ptr<RestartData> restart_;
  DWORD id_ = 0;
};

TEST_F(RestartDataTest, TheStreamBeginsWithTheIdentityTheBeginCommandAndTheCommandFile) {
  for (int kind : {100, -1}) {
    SCOPED_TRACE(kind);
    Begin(kRestartFiles, kind);
    ASSERT_EQ(restart_->OpenRestartData(), 1);
    const std::string cmd = restart_->command_file();
    EXPECT_EQ(cmd.rfind(std::string(testing::kSpool) + "\\~ov", 0), 0u) << cmd;
    EXPECT_EQ(cmd.substr(cmd.size() - 4), ".cmd");
    EXPECT_EQ(FileBytes(cmd), Identity(2, id_).bytes);
    // 2 in the begin command for a printer queue, else 1.
    EXPECT_EQ(Stream(), Head(kind == -1 ? 2 : 1));
    // No temporary file is left behind.
    EXPECT_TRUE(RestartFiles(".tmp").empty());
    writer_->CloseDocument();
  }
}

TEST_F(RestartDataTest, DataPiecesGoIntoAPageDataFileAnnouncedBeforeItsFirstRecord) {
  Begin(kRestartFiles);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  const std::string head = Stream();
  ASSERT_EQ(restart_->WritePiece(kClassJobStart, reinterpret_cast<const uint8_t*>("start"), 5, true), 1);
  const std::vector<std::string> ptd = RestartFiles(".ptd");
  ASSERT_EQ(ptd.size(), 1u);
  EXPECT_EQ(Stream(), head + PathCommand(0x10003, id_, ptd[0]));
  struct Case {
    int16_t data_class;
    bool flush_end;
    uint32_t code;
    bool bit31;
  } cases[] = {
      {kClassPageData, false, 0x20000, false}, {kClassPageData, true, 0x20000, true}, {kClass2, true, 0x10000, false},
      {kClassPageEnd, true, 0x10001, false},   {kClassJobEnd, true, 1, false},
  };
  std::string expected = Identity(3, id_).bytes + Data(0, id_, "start");
  int seed = 0;
  for (const Case& c : cases) {
    const std::string piece = Piece(100 + static_cast<size_t>(seed), seed);
    ++seed;
    ASSERT_EQ(restart_->WritePiece(c.data_class, reinterpret_cast<const uint8_t*>(piece.data()),
                                   static_cast<uint32_t>(piece.size()), c.flush_end),
              1);
    expected += Data(c.code, id_, piece, c.bit31);
  }
  ASSERT_EQ(restart_->EndPageRecord(), 1);
  expected += Command(4, id_);
  // The page end writes the file out for the print processor.
  EXPECT_EQ(FileBytes(ptd[0]), expected);
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  EXPECT_EQ(FileBytes(ptd[0]), expected + Command(5, id_) + FileEnd(id_));
  EXPECT_EQ(Stream(), head + PathCommand(0x10003, id_, ptd[0]) + FileEnd(id_));
  writer_->CloseDocument();
}

TEST_F(RestartDataTest, WhatGoesIntoThePrinterStreamCountsAsSent) {
  // The queue's progress counts the bytes of the stream: the writer's count
  // is compared with it, so it counts the same bytes, in both modes.
  for (int mode : {kRestartFiles, kRestartInline}) {
    SCOPED_TRACE(mode);
    Begin(mode);
    ASSERT_EQ(restart_->OpenRestartData(), 1);
    const std::string a = Piece(100, 1), b = Piece(200, 2);
    ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 100, false), 1);
    ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(b.data()), 200, true), 1);
    ASSERT_EQ(restart_->EndPageRecord(), 1);
    ASSERT_EQ(restart_->CloseRestartData(), 1);
    EXPECT_EQ(writer_->GetBytesWritten(), Stream().size());
    writer_->CloseDocument();
  }
}

TEST_F(RestartDataTest, APageDataFileSplitsOnlyWhereAFlushOfPageDataEnds) {
  // Records of 5016 bytes go to the disk at once; the file ends once it
  // holds more than 12000 bytes and a record ends a flush or is not page
  // data.
  Begin(kRestartFiles, 100, 12000);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  const std::string head = Stream();
  struct Step {
    int16_t data_class;
    bool flush_end;
  } steps[] = {
      {kClassPageData, false},                           // 56 + 5016 on disk
      {kClassPageData, false},                           // 10088
      {kClassPageData, false},                           // 15104: over, but inside a flush
      {kClassPageData, true},                            // ends the flush: the file ends
      {kClassPageData, false},                           // a new file
      {kClassPageData, false}, {kClassPageData, false},  // over again
      {kClassPageEnd, false},                            // not page data: the file ends
      {kClassJobEnd, false},
  };
  std::vector<std::string> pieces;
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    pieces.push_back(Piece(5000, static_cast<int>(i)));
    ASSERT_EQ(restart_->WritePiece(steps[i].data_class, reinterpret_cast<const uint8_t*>(pieces[i].data()), 5000,
                                   steps[i].flush_end),
              1)
        << i;
  }
  ASSERT_EQ(restart_->EndPageRecord(), 1);
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  // The stream names each file before the file's first data record was
  // written: the files, in the order the stream names them.
  const std::string stream = Stream();
  std::vector<std::string> named;
  for (size_t at = head.size(); at + 16 <= stream.size();) {
    const uint32_t length = static_cast<uint8_t>(stream[at]) | static_cast<uint8_t>(stream[at + 1]) << 8;
    if (static_cast<uint8_t>(stream[at + 8]) == 3 && static_cast<uint8_t>(stream[at + 10]) == 1)
      named.push_back(stream.substr(at + 16, length));
    at += 16 + length;
  }
  ASSERT_EQ(named.size(), 3u);
  const std::string files[3] = {
      Identity(3, id_).bytes + Data(0x20000, id_, pieces[0]) + Data(0x20000, id_, pieces[1]) +
          Data(0x20000, id_, pieces[2]) + Data(0x20000, id_, pieces[3], true) + FileEnd(id_),
      Identity(3, id_).bytes + Data(0x20000, id_, pieces[4]) + Data(0x20000, id_, pieces[5]) +
          Data(0x20000, id_, pieces[6]) + Data(0x10001, id_, pieces[7]) + FileEnd(id_),
      Identity(3, id_).bytes + Data(1, id_, pieces[8]) + Command(4, id_) + Command(5, id_) + FileEnd(id_),
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FileBytes(named[static_cast<size_t>(i)]), files[i]) << i;
  EXPECT_EQ(RestartFiles(".ptd").size(), 3u);
  writer_->CloseDocument();
}

TEST_F(RestartDataTest, TwelveMillionBytesSpreadOverThreePageDataFilesEachNamedBeforeItsData) {
  Begin(kRestartFiles);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  std::string all;
  // Every piece ends a flush: 171 records of 30016 bytes pass 5,120,000.
  for (int i = 0; i < 400; ++i) {
    const std::string piece = Piece(30000, i);
    ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(piece.data()), 30000, true), 1);
    all += piece;
    // Every file made so far has been named in the stream: checked where
    // the files change.
    if (i % 171 > 1 && i != 399) continue;
    portdata::PortData so_far;
    std::string error;
    ASSERT_TRUE(portdata::ReadPortData(Stream(), std::string(testing::kSpool), &so_far, &error)) << error;
    ASSERT_EQ(so_far.page_files.size(), RestartFiles(".ptd").size()) << i;
  }
  ASSERT_EQ(restart_->EndPageRecord(), 1);
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  portdata::PortData out;
  std::string error;
  ASSERT_TRUE(portdata::ReadPortData(Stream(), std::string(testing::kSpool), &out, &error)) << error;
  ASSERT_EQ(out.page_files.size(), 3u);
  EXPECT_EQ(out.pieces.size(), 400u);
  EXPECT_TRUE(out.printer_data == all);
  EXPECT_EQ(out.page_ends, 1);
  EXPECT_TRUE(out.job_end);
  const size_t records[3] = {171, 171, 58};
  for (size_t f = 0; f < 3; ++f) {
    const std::string bytes = FileBytes(out.page_files[f]);
    const size_t extra = f == 2 ? 2 * 16 : 0;  // the page and job end close the last
    EXPECT_EQ(bytes.size(), 56 + records[f] * 30016 + extra + 16) << f;
    EXPECT_EQ(bytes.substr(bytes.size() - 16), FileEnd(id_)) << f;
  }
  writer_->CloseDocument();
}

TEST_F(RestartDataTest, InlineRecordsTravelInTheStreamAndOnlyTheCommandFileIsMade) {
  Begin(kRestartInline, -1);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  const std::string head =
      Identity(1, id_).bytes + Command(1, id_, {1, 2}) + PathCommand(3, id_, restart_->command_file());
  EXPECT_EQ(Stream(), head);
  job_.copies = 3;
  job_.repeat_job = true;
  job_.sheet_pages = 4;
  job_.sheet_printed = 2;
  ASSERT_EQ(restart_->WriteSheetRecord(), 1);
  const std::string a = Piece(300, 3);
  ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 300, true), 1);
  ASSERT_EQ(restart_->EndPageRecord(), 1);
  ASSERT_EQ(restart_->ClosePageFile(), 1);
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  EXPECT_EQ(Stream(), head + Command(2, id_, {1, 3, 2, 4, 2}) + Identity(3, id_).bytes + Data(0x20000, id_, a, true) +
                          Command(4, id_) + FileEnd(id_) +
                          // the job end makes a forwarder of its own
                          Identity(3, id_).bytes + Command(5, id_) + FileEnd(id_) + FileEnd(id_));
  EXPECT_TRUE(RestartFiles(".ptd").empty());
  EXPECT_EQ(RestartFiles(".cmd").size(), 1u);
  writer_->CloseDocument();
}

TEST_F(RestartDataTest, TheSheetCommandIsForPrinterQueuesOnly) {
  Begin(kRestartFiles, 100);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  const std::string head = Stream();
  ASSERT_EQ(restart_->WriteSheetRecord(), 1);
  EXPECT_EQ(Stream(), head);
  writer_->CloseDocument();
}

TEST_F(RestartDataTest, AStoppingJobsRestartDataAreCancelledOnceAtTheirClose) {
  // Cancelled by hand before the close, or only by the close of a job that
  // stops: one cancel mark, and for a printer queue one cancel command.
  for (int kind : {-1, 100}) {
    for (int by_hand : {0, 2}) {
      SCOPED_TRACE(std::to_string(kind) + ", cancelled " + std::to_string(by_hand) + " times before the close");
      Begin(kRestartFiles, kind);
      ASSERT_EQ(restart_->OpenRestartData(), 1);
      const std::string a = Piece(50, 4);
      ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 50, false), 1);
      for (int i = 0; i < by_hand; ++i) restart_->CancelRestart();
      job_.stopping = true;
      ASSERT_EQ(restart_->CloseRestartData(), 1);
      job_.stopping = false;
      EXPECT_TRUE(restart_->cancelled());
      EXPECT_EQ(FileBytes(restart_->command_file()), Identity(2, id_).bytes + CancelMark());
      // A printer queue's stream says so too.
      const std::vector<std::string> ptd = RestartFiles(".ptd");
      ASSERT_FALSE(ptd.empty());
      std::string expected = Identity(3, id_).bytes + Data(0x20000, id_, a);
      if (kind == -1) expected += Command(6, id_);
      EXPECT_EQ(FileBytes(ptd.back()), expected + Command(5, id_) + FileEnd(id_));
      // No failed record: the spooler's job stays.
      EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, id_).last_command, 0u);
      writer_->CloseDocument();
      for (const std::string& f : RestartFiles(".ptd")) DeleteFileA(f.c_str());
    }
  }
}

TEST_F(RestartDataTest, APageDataFileOnAFullDiskKeepsItsRecordsUntilTheyCanBeWritten) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  Begin(kRestartFiles);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  const std::string a = Piece(300, 7);
  // The identity and the data record wait in the file's buffer.
  ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 300, true), 1);
  const std::vector<std::string> ptd = RestartFiles(".ptd");
  ASSERT_EQ(ptd.size(), 1u);
  // The disk is full when the page end writes the file out: the record
  // fails with the disk's error.
  platform::testing::FailCall("WriteFile", ERROR_DISK_FULL);
  EXPECT_EQ(restart_->EndPageRecord(), 0);
  platform::testing::ClearFailures();
  EXPECT_EQ(restart_->first_error(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(FileBytes(ptd[0]), "");
  // The job stops. Once the disk has room again the file gets every record
  // in order, its identity first, and reads as finished.
  restart_->CancelRestart();
  job_.stopping = true;
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  job_.stopping = false;
  EXPECT_EQ(FileBytes(ptd[0]), Identity(3, id_).bytes + Data(0x20000, id_, a, true) + Command(4, id_) +
                                   Command(5, id_) + FileEnd(id_));
  portdata::PortData port;
  std::string error;
  ASSERT_TRUE(portdata::ReadPortData(Stream(), std::string(testing::kSpool), &port, &error)) << error;
  EXPECT_TRUE(port.cancelled);
  EXPECT_EQ(port.page_files, ptd);
  EXPECT_TRUE(port.printer_data == a);
  EXPECT_EQ(port.page_ends, 1);
  EXPECT_TRUE(port.job_end);
  writer_->CloseDocument();
  // A later job's leftover pass lets it go once its spooler job is gone.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, id_, channel_record::kJobPrinted), ERROR_SUCCESS);
  restart_->DeleteLeftovers();
  EXPECT_TRUE(RestartFiles(".ptd").empty());
}

// A record that does not fit what the file's buffer has left, whose
// flush the full disk refuses, waits with the buffer: the page end is not
// lost, and once the disk has room the file holds every record in order.
TEST_F(RestartDataTest, ARecordThatDoesNotFitTheBufferOfAFullDiskIsKeptWithIt) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  Begin(kRestartFiles);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  // Identity (56) and this record (16 + 4010) leave 14 bytes of the 4096.
  const std::string a = Piece(4010, 9);
  ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 4010, true), 1);
  const std::vector<std::string> ptd = RestartFiles(".ptd");
  ASSERT_EQ(ptd.size(), 1u);
  ASSERT_EQ(FileBytes(ptd[0]), "") << "all of it buffered";
  platform::testing::FailCall("WriteFile", ERROR_DISK_FULL, 0, 1000);
  EXPECT_EQ(restart_->EndPageRecord(), 0);
  platform::testing::ClearFailures();
  restart_->CancelRestart();
  job_.stopping = true;
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  job_.stopping = false;
  EXPECT_EQ(FileBytes(ptd[0]),
            Identity(3, id_).bytes + Data(0x20000, id_, a, true) + Command(4, id_) + Command(5, id_) + FileEnd(id_));
  writer_->CloseDocument();
}

// A flush that the disk takes only in part keeps the rest at the front of
// the buffer: the next flush writes it after what went, in order.
TEST_F(RestartDataTest, AFlushTheDiskTakesInPartKeepsTheRestAtTheBuffersFront) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  Begin(kRestartFiles);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  const std::string a = Piece(300, 3);
  ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 300, true), 1);
  const std::vector<std::string> ptd = RestartFiles(".ptd");
  ASSERT_EQ(ptd.size(), 1u);
  const std::string records = Identity(3, id_).bytes + Data(0x20000, id_, a, true) + Command(4, id_);
  // The page end's flush: 100 bytes reach the file, then the disk is full.
  platform::testing::ShortenWrite(100, ERROR_DISK_FULL);
  EXPECT_EQ(restart_->EndPageRecord(), 0);
  platform::testing::ClearFailures();
  EXPECT_EQ(FileBytes(ptd[0]), records.substr(0, 100));
  restart_->CancelRestart();
  job_.stopping = true;
  ASSERT_EQ(restart_->CloseRestartData(), 1);
  job_.stopping = false;
  EXPECT_EQ(FileBytes(ptd[0]), records + Command(5, id_) + FileEnd(id_));
  writer_->CloseDocument();
}

// A command file whose head the disk refused is never announced, and goes
// at once: no leftover pass could ever read it as finished.
TEST_F(RestartDataTest, ACommandFileWhoseHeadCouldNotBeWrittenGoesAtOnce) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  Begin(kRestartFiles);
  const std::string before = Stream();
  // The stream's identity and begin command go to the printer; the
  // command file's head is the next write.
  platform::testing::FailCall("WriteFile", ERROR_DISK_FULL, 2, 1);
  EXPECT_EQ(restart_->OpenRestartData(), 0);
  platform::testing::ClearFailures();
  EXPECT_TRUE(RestartFiles(".cmd").empty());
  EXPECT_EQ(Stream(), before + Identity(0, id_).bytes + Command(1, id_, {1, 1})) << "the file is not announced";
  writer_->CloseDocument();
}

// A job cancelled while the disk is full owes its cancel mark: the close
// writes it before anything else, or ends nothing, so that the print
// processor never reads a job that the spool manager keeps for a resume
// as a finished one.
TEST_F(RestartDataTest, ACancelMarkNotYetWrittenIsWrittenFirstAtTheCloseOrTheCloseEndsNothing) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  for (bool room : {true, false}) {
    SCOPED_TRACE(room ? "the disk has room again" : "the command file cannot be opened");
    Begin(kRestartFiles);
    ASSERT_EQ(restart_->OpenRestartData(), 1);
    const std::string a = Piece(300, 5);
    ASSERT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 300, true), 1);
    const std::vector<std::string> ptd = RestartFiles(".ptd");
    ASSERT_EQ(ptd.size(), 1u);
    // The page end's flush fails, and then the cancel mark.
    platform::testing::FailCall("WriteFile", ERROR_DISK_FULL, 0, 1000);
    EXPECT_EQ(restart_->EndPageRecord(), 0);
    restart_->CancelRestart();
    platform::testing::ClearFailures();
    const std::string command_file = restart_->command_file();
    EXPECT_EQ(FileBytes(command_file), Identity(2, id_).bytes);
    if (!room) {
      ASSERT_TRUE(DeleteFileA(command_file.c_str()));
    }
    const std::string before = Stream();
    job_.stopping = true;
    EXPECT_EQ(restart_->CloseRestartData(), room ? 1 : 0);
    job_.stopping = false;
    const std::string records = Identity(3, id_).bytes + Data(0x20000, id_, a, true) + Command(4, id_);
    if (room) {
      EXPECT_EQ(FileBytes(command_file), Identity(2, id_).bytes + CancelMark());
      EXPECT_EQ(FileBytes(ptd[0]), records + Command(5, id_) + FileEnd(id_));
      EXPECT_EQ(Stream(), before + FileEnd(id_));
    } else {
      // No job end, no file end, no stream end.
      EXPECT_EQ(FileBytes(ptd[0]), records);
      EXPECT_EQ(Stream(), before);
    }
    writer_->CloseDocument();
    for (const std::string& f : RestartFiles(".ptd")) DeleteFileA(f.c_str());
  }
}

TEST_F(RestartDataTest, AFailedRecordOnAPortOfTheWindows9xListCancelsTheSpoolersJob) {
  Begin(kRestartFiles, 1);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  // The announcement of the first page-data file cannot be written.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 7, ERROR_NOT_ENOUGH_MEMORY), ERROR_SUCCESS);
  writer_->CloseDocument();
  ASSERT_NE(writer_->OpenDocument(), 0u);
  const std::string a = Piece(50, 5);
  EXPECT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 50, false), 0);
  EXPECT_EQ(restart_->first_error(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // The print processor never heard of the file: it is gone at once.
  EXPECT_TRUE(RestartFiles(".ptd").empty());
  restart_->CancelRestart();
  EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, id_).last_command, channel_record::kJobControlCancel);
  writer_->CloseDocument();
}

TEST_F(RestartDataTest, APageDataFileThatCannotBeMadeFailsTheRecordWithItsError) {
  Begin(kRestartFiles);
  ASSERT_EQ(restart_->OpenRestartData(), 1);
  for (const std::string& f : RestartFiles(".cmd")) DeleteFileA(f.c_str());
  ASSERT_TRUE(RemoveDirectoryA(testing::kSpool));
  const std::string a = Piece(50, 6);
  EXPECT_EQ(restart_->WritePiece(kClassPageData, reinterpret_cast<const uint8_t*>(a.data()), 50, false), 0);
  EXPECT_NE(restart_->first_error(), 0u);
  writer_->CloseDocument();
  ASSERT_TRUE(CreateDirectoryA(testing::kSpool, nullptr));
}

// --- leftovers ---------------------------------------------------------------------

class LeftoverTest : public RestartDataTest {
 protected:
  void Leftover(const std::string& name, const std::string& bytes) { Write(name, bytes); }
};

TEST_F(LeftoverTest, FinishedFilesOfThisPrinterGoAndEveryOtherStays) {
  // Jobs of the printer as the spooler knows them.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 11, 0x80), ERROR_SUCCESS);   // printed
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 12, 0x4), ERROR_SUCCESS);    // deleting
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 13, 0x100), ERROR_SUCCESS);  // deleted
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 14, 0x1), ERROR_SUCCESS);    // paused: still to print
  ASSERT_EQ(hadrumel::SetQueueJob("Other Printer", 11, 0x80), ERROR_SUCCESS);
  struct Case {
    const char* name;
    std::string bytes;
    bool goes;
  } cases[] = {
      {"~ovA1.ptd", Identity(3, 11).bytes + Data(0x20000, 11, "x"), true},
      {"~ovA2.ptd", Identity(3, 12).bytes, true},
      {"~ovA3.cmd", Identity(2, 13).bytes + CancelMark(), true},
      {"~ovA4.ptd", Identity(3, 99).bytes, true},  // the spooler knows no such job
      {"~ovB1.ptd", Identity(3, 14).bytes, false},
      {"~ovB2.ptd", Identity(3, 11, "Other Printer").bytes, false},
      {"~ovB3.ptd", Identity(2, 11).bytes, false},  // a command file's identity
      {"~ovB4.cmd", Identity(3, 11).bytes, false},
      {"~ovB5.ptd", Identity(3, 11).bytes.substr(0, 40), false},
      {"~ovB6.ptd", Bytes().Word(40).Word(0).Word(3).Word(11).Text("OVPX").Word(1).Zeros(32).bytes, false},
      {"~ovB7.ptd", Bytes().Word(40).Word(0).Word(3).Word(11).Text("OVPT").Word(2).Zeros(32).bytes, false},
      {"~ovB8.ptd", Bytes().Word(41).Word(0).Word(3).Word(11).Text("OVPT").Word(1).Zeros(33).bytes, false},
      {"~ovB9.ptd", Bytes().Word(40).Word(0).Word(3).Word(11).Text("OVPT").Word(1).Text(std::string(32, 'P')).bytes,
       false},
      {"xxA1.ptd", Identity(3, 11).bytes, false},  // not a restart file's name
  };
  for (const Case& c : cases) Leftover(c.name, c.bytes);
  Begin(kRestartFiles);
  restart_->DeleteLeftovers();
  for (const Case& c : cases) EXPECT_EQ(Exists(c.name), !c.goes) << c.name;
  writer_->CloseDocument();
}

TEST_F(LeftoverTest, AFileStaysWhenTheSpoolerCannotSayWhetherItsJobIsGone) {
  Leftover("~ovC1.ptd", Identity(3, 11).bytes);
  Begin(kRestartFiles);
  // The job query fails for another reason than an unknown job.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 9, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  restart_->DeleteLeftovers();
  EXPECT_TRUE(Exists("~ovC1.ptd"));
  // The printer cannot be opened.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 9, 0), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, ERROR_ACCESS_DENIED), ERROR_SUCCESS);
  restart_->DeleteLeftovers();
  EXPECT_TRUE(Exists("~ovC1.ptd"));
  // Once it can be asked, the unknown job lets the file go.
  ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, 1, 0), ERROR_SUCCESS);
  restart_->DeleteLeftovers();
  EXPECT_FALSE(Exists("~ovC1.ptd"));
  writer_->CloseDocument();
}

}  // namespace
}  // namespace varnokel
