// Runs the spool manager's fuzz entry points over their committed seeds,
// each read as what it is, and over journals and print-data streams made by
// the writers, cut and flipped, in the ordinary builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_files.h"
#include "journal/journal_reader.h"
#include "journal_writer.h"
#include "output/print_data_reader.h"
#include "platform/testing.h"
#include "platform/win32.h"

extern "C" int SpoolJournalFuzz(const uint8_t* data, size_t size);
extern "C" int PrintDataFuzz(const uint8_t* data, size_t size);

namespace {

std::string SampleJournal() {
  journalwriter::Journal j;
  j.spool_path = "C:\\FUZZ";
  j.printer = "ORVIK Test";
  j.output_ports = {"LPT1:", "FILE:"};
  j.draw_object = "~OV0001.OBJ";
  j.document_name = "\"Report\"";
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", "DIB:1,MONO:0"}}}, {"", {{"..\\x", "MONO:"}}}};
  return journalwriter::JournalText(j);
}

// Under Windows the machine's own folders serve, where an earlier test's may be.
bool MakeFolder(const char* path) { return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS; }

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

void Mutations(const std::vector<uint8_t>& seed, int (*entry)(const uint8_t*, size_t), unsigned seed_value) {
  std::mt19937 rng(seed_value);
  entry(seed.data(), seed.size());
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bytes = seed;
    if (!bytes.empty()) bytes.resize(rng() % (bytes.size() + 1));
    for (int flips = static_cast<int>(rng() % 4); flips > 0 && !bytes.empty(); --flips) {
      bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    }
    entry(bytes.data(), bytes.size());
  }
}

// The writer's journal is read as what it is. The entry works in C:\FUZZ of
// a tree of its own, made at its first input, and the print-data entry's
// tree replaces it once made; so the journal is read in C:\FUZZ of the
// test's own tree by the spool manager's reader as the entry reads it: its
// printer, sheets, files and port, one with another header refused with the
// header's status, a missing one with the file's.
TEST(SpoolFuzzCorpus, JournalsAreReadAsWhatTheyAre) {
  const std::string sample = SampleJournal();
  SpoolJournalFuzz(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
  platform::testing::ScopedWindowsRoot root;
  ASSERT_TRUE(MakeFolder("C:\\FUZZ"));
  const std::string path = "C:\\FUZZ\\~OV0001.SJH";
  ASSERT_TRUE(journalwriter::WriteFile(path, sample));
  {
    varnokel::JournalReader r(path);
    EXPECT_EQ(r.status(), varnokel::kJournalOk);
    EXPECT_EQ(r.GetValue(varnokel::kKeyPrinterName, true), "ORVIK Test");
    EXPECT_EQ(r.GetSheetCount(), 2);
    EXPECT_EQ(r.GetDrawCommandCount(0), 1);
    EXPECT_TRUE(r.IsDibAttribute(0, 0));
    EXPECT_FALSE(r.IsMonoAttribute(0, 0));
    EXPECT_EQ(r.GetOutputPort(), "FILE:") << "the second occurrence replaces the first";
  }
  std::string other = sample;
  other.replace(other.find("VF0300"), 6, "VF0301");
  journalwriter::WriteFile(path, other);
  EXPECT_EQ(varnokel::JournalReader(path).status(), varnokel::kJournalHeader);
  DeleteFileA(path.c_str());
  EXPECT_EQ(varnokel::JournalReader(path).status(), varnokel::kJournalFile);
}

std::string Seed(const char* name) {
  const fuzz_files::Bytes bytes = fuzz_files::Load(std::string(FUZZ_DIR "/seeds/") + name);
  return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The whole file through the Win32 calls; empty when it cannot be read.
std::string ReadWindowsFile(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string text(GetFileSize(f, nullptr), '\0');
  DWORD got = 0;
  if (!text.empty() && !ReadFile(f, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) got = 0;
  CloseHandle(f);
  text.resize(got);
  return text;
}

// The journal seed, line by line: the header, SpoolPath, PrinterName, two
// OutputFileName lines (LPT1: and an empty one), DrawObject, SpoolStartTime,
// DocumentName in quotes, SysPrintOption, StartDocument, one sheet (its
// property file, one drawing-command file, its attributes) and EndDocument.
TEST(SpoolFuzzCorpus, JournalSeedIsReadAsWhatItIs) {
  const std::string seed = Seed("journal/basic.sjh");
  SpoolJournalFuzz(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  platform::testing::ScopedWindowsRoot root;
  ASSERT_TRUE(MakeFolder("C:\\FUZZ"));
  const std::string path = "C:\\FUZZ\\~OV0001.SJH";
  ASSERT_TRUE(journalwriter::WriteFile(path, seed));
  varnokel::JournalReader r(path);
  ASSERT_EQ(r.status(), varnokel::kJournalOk);
  const std::vector<std::pair<uint16_t, std::string>> lines = {
      {varnokel::kKeyHeader, "VF0300 VC0500"},  // the blank after the key is skipped
      {varnokel::kKeySpoolPath, "C:\\FUZZ"},
      {varnokel::kKeyPrinterName, "ORVIK Test"},
      {varnokel::kKeyOutputFileName, "LPT1:"},
      {varnokel::kKeyOutputFileName, ""},
      {varnokel::kKeyDrawObject, "~OV0001.OBJ"},
      {varnokel::kKeySpoolStartTime, "EA070C0002000F0009001E000500FA00"},
      {varnokel::kKeyDocumentName, "Report 1"},  // its pair of quotes removed
      {varnokel::kKeySysPrintOption, "1A"},
      {varnokel::kKeyStartDocument, ""},
      {varnokel::kKeyStartSheet, "1"},
      {varnokel::kKeyPrintSheetProperties, "~OV0001.P01"},
      {varnokel::kKeyDrawCommand, "~OV0001.D01"},
      {varnokel::kKeyDrawAttribute, "DIB:1,MONO:0"},
      {varnokel::kKeyEndSheet, "1"},
      {varnokel::kKeyEndDocument, "End"},
  };
  std::vector<std::pair<uint16_t, std::string>> items;
  for (const varnokel::JournalItem& item : r.items()) items.emplace_back(item.id, item.value);
  EXPECT_EQ(items, lines);

  EXPECT_EQ(r.GetValue(varnokel::kKeyPrinterName, true), "ORVIK Test");
  EXPECT_EQ(r.GetOutputPort(), "LPT1:") << "an empty second port keeps the first";
  EXPECT_EQ(r.GetDrawObjectPath(), "C:\\FUZZ\\~OV0001.OBJ");
  EXPECT_EQ(r.GetJournalPattern(), "C:\\FUZZ\\~OV*.SJH");
  EXPECT_EQ(r.GetPrintOptionFlags(), 0x1Au);
  EXPECT_TRUE(r.EndDocumentBeginsWith("End"));
  // The 16 bytes EA 07 0C 00 02 00 0F 00 09 00 1E 00 05 00 FA 00: Tuesday
  // 15 December 2026, 09:30:05.250.
  const SYSTEMTIME start = r.GetTime(varnokel::kKeySpoolStartTime);
  EXPECT_EQ((std::vector<int>{start.wYear, start.wMonth, start.wDayOfWeek, start.wDay, start.wHour, start.wMinute,
                              start.wSecond, start.wMilliseconds}),
            (std::vector<int>{2026, 12, 2, 15, 9, 30, 5, 250}));
  EXPECT_EQ(r.GetSheetCount(), 1);
  EXPECT_EQ(r.GetSheetPropertiesPath(0), "C:\\FUZZ\\~OV0001.P01");
  EXPECT_EQ(r.GetDrawCommandCount(0), 1);
  EXPECT_EQ(r.GetDrawCommandPath(0, 0), "C:\\FUZZ\\~OV0001.D01");
  EXPECT_TRUE(r.IsDibAttribute(0, 0));
  EXPECT_FALSE(r.IsMonoAttribute(0, 0));

  // The files it names are the job's: with the drawing-object file's last
  // use (count 1, released) they all go, and no leftover list is made.
  const std::vector<std::string> files = {"C:\\FUZZ\\~OV0001.OBJ", "C:\\FUZZ\\~OV0001.P01", "C:\\FUZZ\\~OV0001.D01"};
  ASSERT_TRUE(journalwriter::WriteFile(files[0], journalwriter::SpoolFileHeaderBytes("OO", 1, 1)));
  ASSERT_TRUE(journalwriter::WriteFile(files[1], "properties"));
  ASSERT_TRUE(journalwriter::WriteFile(files[2], "commands"));
  EXPECT_EQ(r.DeleteJobFiles(), 1);
  for (const std::string& file : files) EXPECT_FALSE(Exists(file)) << file;
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists("C:\\FUZZ\\~OV0001.SJA"));
}

// The leftover seed: the header, then the job's drawing-object file and a
// path outside the list's folder, which is left alone.
TEST(SpoolFuzzCorpus, LeftoverSeedIsReadAsWhatItIs) {
  const std::string seed = Seed("journal/leftover.sja");
  SpoolJournalFuzz(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  platform::testing::ScopedWindowsRoot root;
  ASSERT_TRUE(MakeFolder("C:\\FUZZ"));
  const std::string list = "C:\\FUZZ\\~OV0001.SJA", object = "C:\\FUZZ\\~OV0001.OBJ";
  const std::string outside = "C:\\WINDOWS\\WIN.INI";
  // A machine's own WIN.INI is never written; the layer's fresh tree has none.
  const bool made_outside = !Exists(outside) && journalwriter::WriteFile(outside, "[windows]\r\n");
  varnokel::JournalReader reader("C:\\FUZZ\\~OV0001.SJH");

  // Still used by another job (count 1, released): listed again, alone.
  const std::string used = journalwriter::SpoolFileHeaderBytes("OO", 1, 1);
  ASSERT_TRUE(journalwriter::WriteFile(object, used));
  ASSERT_TRUE(journalwriter::WriteFile(list, seed));
  EXPECT_EQ(reader.ProcessLeftoverList(list), 1);
  EXPECT_EQ(reader.status(), varnokel::kJournalOk);
  EXPECT_EQ(ReadWindowsFile(list), "ORVIK JOURNAL VF0300 VC0500\nC:\\FUZZ\\~OV0001.OBJ\n");
  EXPECT_EQ(ReadWindowsFile(object), used) << "the leftover pass only tests the use count";
  EXPECT_TRUE(Exists(outside));

  // Its last use gone (count 0, released): deleted, and the list with it.
  ASSERT_TRUE(journalwriter::WriteFile(object, journalwriter::SpoolFileHeaderBytes("OO", 1, 0)));
  ASSERT_TRUE(journalwriter::WriteFile(list, seed));
  EXPECT_EQ(reader.ProcessLeftoverList(list), 1);
  EXPECT_FALSE(Exists(object));
  EXPECT_FALSE(Exists(list));
  EXPECT_TRUE(Exists(outside));
  if (made_outside) DeleteFileA(outside.c_str());
}

TEST(SpoolFuzzCorpus, JournalsCutAndFlipped) { Mutations(Bytes(SampleJournal()), SpoolJournalFuzz, 20261215); }

TEST(SpoolFuzzCorpus, LeftoverListsWithForeignPaths) {
  const std::string list = "ORVIK JOURNAL VF0300 VC0500\nC:\\FUZZ\\~OV0001.OBJ\nC:\\WINDOWS\\WIN.INI\n..\\x\n";
  Mutations(Bytes(list), SpoolJournalFuzz, 7);
}

TEST(SpoolFuzzCorpus, PrintDataStreams) {
  // mask, then control 9, a flush of two pieces, control 10, a piece, a header past the end.
  const std::vector<uint8_t> stream = {0x09, 0, 0, 9, 0, 2, 0, 'a', 'b', 1, 0x80, 'c', 0, 0, 10, 0,
                                       0, 0x80, 0xFF, 0x7F, 'x'};
  Mutations(stream, PrintDataFuzz, 11);
}

// The print-data seed: byte 0 is the mask (0x09: job start and job end
// dropped), then control 9 and the job start "start" (0x8005, one flush),
// control 10 and the page data "abc" (3) and "de" (0x8002), control 3 and
// the page end "end" (0x8003), control 1 and an empty job-end piece (0x8000).
TEST(SpoolFuzzCorpus, PrintDataSeedIsReadAsWhatItIs) {
  const std::string seed = Seed("print_data/job.bin");
  PrintDataFuzz(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  platform::testing::ScopedWindowsRoot root;
  root.InstallModule("Hadrumel.so");
  ASSERT_FALSE(seed.empty());
  EXPECT_EQ(static_cast<uint8_t>(seed[0]) & 0x1F, 0x09);
  const std::string path = "C:\\~OV0001.001";
  ASSERT_TRUE(journalwriter::WriteFile(path, seed.substr(1)));
  struct Case {
    uint32_t mask;
    std::vector<std::string> pieces;
  } const cases[] = {
      {0x09, {"abc", "de", "end"}},
      {0x00, {"start", "abc", "de", "end", ""}},
      {varnokel::kMaskPageData, {"start", "end", ""}},
      {varnokel::kMaskPageEnd | varnokel::kMaskJobEnd, {"start", "abc", "de"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask);
    varnokel::PrintDataReader reader(path);
    ASSERT_TRUE(reader.Open());
    reader.Reset(c.mask);
    std::vector<std::string> pieces;
    uint32_t n = 0;
    while (const uint8_t* piece = reader.NextPiece(&n)) {
      pieces.emplace_back(reinterpret_cast<const char*>(piece), n);
      if (pieces.size() > 8) break;
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_TRUE(reader.job_ended()) << "the seed ends with the job-end flush";
    reader.Close();
  }
  DeleteFileA(path.c_str());
}

}  // namespace
