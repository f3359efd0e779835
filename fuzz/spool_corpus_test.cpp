// Runs the spool manager's fuzz entry points over journals and print-data
// streams made by the writers, cut and flipped, in the ordinary builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "journal_writer.h"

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
