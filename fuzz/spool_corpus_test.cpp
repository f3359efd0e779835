// Runs the spool manager's fuzz entry points over journals and print-data
// streams made by the writers, cut and flipped, in the ordinary builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "journal/journal_reader.h"
#include "journal_writer.h"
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

// The seeds are read as what they are. The entry works in C:\FUZZ of a tree
// of its own, made at its first input; the journal is read there by the
// spool manager's reader as the entry reads it: the writer's journal with
// its printer, sheets, files and port, one with another header refused
// with the header's status, a missing one with the file's.
TEST(SpoolFuzzCorpus, JournalsAreReadAsWhatTheyAre) {
  const std::string sample = SampleJournal();
  SpoolJournalFuzz(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
  const std::string path = "C:\\FUZZ\\~OV0001.SJH";
  journalwriter::WriteFile(path, sample);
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

}  // namespace
