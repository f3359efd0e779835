// The printer command writer, byte for byte. Every expected byte below is
// worked out by hand from the command table and the sequences: c = 10 x J22 /
// J14, c·v = c x v / 10.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_writer.h"
#include "raster_failure.h"
#include "support.h"

namespace brostain {
namespace {

using testing::Bytes;
using testing::Capture;
using testing::Hex;
using testing::JobRecordBytes;
using testing::MemoryTables;
using testing::Words;
using testing::WordsOf;

// The print-mode row of every test: one mode, family 9, reached through a
// direct table that matches every job.
struct Row {
  // Words not set by a test stay zero, which means every bit clear and no margin correction.
  int w[8] = {};
};

// Emitted builds these tables afresh for each run, so one test's row cannot reach another.
MemoryTables Tables(const Row& row) {
  MemoryTables t;
  t.Set(kDirectModesGrey, Words({1, 7, -1, -1, -1, -1, -1, -1, 1}));
  t.Set(kDirectModesOther, Words({1, 7, -1, -1, -1, -1, -1, -1, 1}));
  std::vector<int> rows = {0, 1, 8};
  // The same eight words are stored twice after the three leading ones, so either copy yields the
  // row under test.
  for (int k = 0; k < 2; ++k) rows.insert(rows.end(), row.w, row.w + 8);
  t.Set(kModeRows, WordsOf(rows));
  t.Set(kModelFamily, Words({9}));
  return t;
}

// A colour A4-like job at 720 x 720: paper width 5000, length 8000, printable
// height 7000, top offset 100, sheet feeder (source 7), plain media, paper 9.
JobRecordBytes BaseJob() {
  // Set returns the record, which allows the chains here. Tests change single fields of this base
  // afterwards, so altering a value here shifts the expected bytes of nearly every test below.
  JobRecordBytes j;
  j.Set(job::kPrintKind, 3).Set(job::kMedia, 0).Set(job::kBitsPerDot, 1).Set(job::kPaperId, 9);
  j.Set(job::kPaperWidth, 5000).Set(job::kPaperLength, 8000).Set(job::kPrintableHeight, 7000);
  j.Set(job::kAltHeight, 7200).Set(job::kTopOffset, 100).Set(job::kPaperSource, 7).Set(job::kCopies, 1);
  return j;
}

// Stands in for the system clock, so the date and time in the TI command are the same on every
// run.
void FixedClock(SYSTEMTIME* t) {
  *t = SYSTEMTIME{};
  t->wYear = 2026, t->wMonth = 12, t->wDay = 15, t->wHour = 15, t->wMinute = 30, t->wSecond = 45;
}

// The aborted variants run the same PageEnd or JobEnd, with the abort flag set on the writer
// beforehand.
enum class Sequence { kJobStart, kPageEnd, kAbortedPageEnd, kJobEnd, kAbortedJobEnd };

// Runs one sequence on a new writer and returns everything the callback received. Unframed output
// is the bare command bytes; framed output adds 16-bit packet headers and control packets.
Bytes Emitted(const Row& row, const JobRecordBytes& j, Sequence seq, bool framed = false,
          MemoryTables* extra = nullptr) {
  MemoryTables t = Tables(row);
  if (extra) {
    // Only these two tables are carried over from extra. A test that puts another table there
    // would see no effect until its id is added to this list.
    for (int id : {kDrSelector, kFeedStep}) {
      const ResourceBytes b = extra->Find(id, 3000);
      // The bytes are copied before the resource is released. A table that extra does not hold is
      // skipped, so an empty extra behaves like none.
      if (b) t.Set(id, Bytes(b.data, b.data + b.size));
      if (b) extra->Release(b);
    }
  }
  // Declared before the stream, which is given its address, so that it is destroyed after the
  // stream.
  Capture cap;
  SpoolOutStream stream(framed, &Capture::Callback, &cap);
  CommandWriter w(j.Copy(), t, stream, &FixedClock);
  switch (seq) {
    case Sequence::kJobStart: w.JobStart(); break;
    case Sequence::kPageEnd: w.PageEnd(); break;
    case Sequence::kAbortedPageEnd: w.set_abort(1), w.PageEnd(); break;
    case Sequence::kJobEnd: w.JobEnd(); break;
    case Sequence::kAbortedJobEnd: w.set_abort(1), w.JobEnd(); break;
  }
  // The stream may still hold bytes that have not reached the callback, so it must be flushed
  // before the capture is read.
  stream.Flush();
  return cap.All();
}

// Joins the pieces in order, which lets an expected stream be written as named commands mixed with
// literal byte lists.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }

const Bytes kReset = {0x1B, 0x40};
// The length 08 00 counts the zero byte and the seven characters of REMOTE1.
const Bytes kRemoteOn = {0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1'};
// Closes the remote block. Commands with two-letter names appear only between kRemoteOn and this
// sequence.
const Bytes kRemoteOff = {0x1B, 0x00, 0x00, 0x00};
const Bytes kPM = {'P', 'M', 0x02, 0x00, 0x00, 0x00};
const Bytes kGraphics = {0x1B, 0x28, 0x47, 0x01, 0x00, 0x01};
const Bytes kUnit720 = {0x1B, 0x28, 0x55, 0x01, 0x00, 0x05};  // 3600 / 720
const Bytes kUni1 = {0x1B, 0x55, 0x01};
const Bytes kEsci0 = {0x1B, 0x28, 0x69, 0x01, 0x00, 0x00};
const Bytes kEm1 = {0x1B, 0x19, 0x31};
// The length is c·8000 with c = 10 * 720 / 720 = 10, so 8000 = 0x1F40, sent low byte first as 40
// 1F.
const Bytes kLength8000 = {0x1B, 0x28, 0x43, 0x02, 0x00, 0x40, 0x1F};  // c = 10: 8000

// With no bits set the remote block holds PM alone. The comparison covers the whole stream, so it
// also fixes the order: two resets, remote block, graphics mode, unit, direction, ESC ( i, paper
// source, page length, margins.
TEST(CommandWriter, JobStartWithEveryBitClear) {
  // Margins: top c·100 - w4 = 100, bottom c·(100 + 7000) + w5 = 7100 (0x1BBC).
  const Bytes expected = Cat({kReset, kReset, kRemoteOn, kPM, kRemoteOff, kGraphics, kUnit720, kUni1, kEsci0, kEm1,
                              kLength8000, {0x1B, 0x28, 0x63, 0x04, 0x00, 0x64, 0x00, 0xBC, 0x1B}});
  // Comparing the hex texts makes a mismatch readable in the test output.
  EXPECT_EQ(Hex(Emitted(Row{}, BaseJob(), Sequence::kJobStart)), Hex(expected));
}

TEST(CommandWriter, RemoteBlockOfTheFirstSet) {
  Row row;
  row.w[2] = 0x1 | 0x4 | 0x8 | 0x10 | 0x40 | 0x100;                 // b0 b2 b3 b4 b6 b8
  row.w[3] = 0x8 | 0x10 | 0x40 | 0x400 | 0x800 | 0x1000;            // b3 b4 b6 b10 b11 b12
  // w4 is subtracted from the top margin and w5 is added to the bottom one, so the negative w5
  // moves the bottom edge up by 10.
  row.w[4] = 20, row.w[5] = -10;
  // Each remote command is two letters, a 16-bit length with the low byte first, and that many
  // bytes. TI has length 8: a zero, the year 2026 as 07 EA, and one byte each for month, day,
  // hour, minute and second. The commands must appear in exactly the order listed, because the
  // whole stream is compared.
  JobRecordBytes j = BaseJob();
  // Glossy media (3), manual feed 2, copies 2 with flag 2, flags 12 and 13.
  j.Set(job::kMedia, 3).Set(job::kPaperSource, 2).Set(job::kCopies, 2).Set(job::kJobFlags, 0x4 | 0x1000 | 0x2000);
  // Family 9 gives media 3 the fallback 3 as mode value 0; no second value.
  const Bytes remote = Cat({
      kRemoteOn, kPM,
      {'T', 'I', 0x08, 0x00, 0x00, 0x07, 0xEA, 12, 15, 15, 30, 45},  // year 2026 high byte first
      {'D', 'P', 0x02, 0x00, 0x00, 0x01},                            // w3 b10 and f12
      {'P', 'N', 0x02, 0x00, 0x00, 0x01},
      {'C', 'B', 0x02, 0x00, 0x00, 0x00},
      {'I', 'R', 0x02, 0x00, 0x00, 0x03},                            // f0 clear
      {'S', 'N', 0x03, 0x00, 0x00, 0x00, 0x03},
      {'S', 'N', 0x03, 0x00, 0x00, 0x06, 0x00},                      // J18 = 720
      {'S', 'N', 0x03, 0x00, 0x00, 0x07, 0x02},                      // f12 and f13
      {'S', 'N', 0x03, 0x00, 0x00, 0x09, 0x00},                      // f16 clear
      {'P', 'I', 0x02, 0x00, 0x00, 0x03},
      {'N', 'S', 0x02, 0x00, 0x00, 0x01},                            // media 3
      {'F', 'P', 0x03, 0x00, 0x00, 0x00, 0x00},
      {'P', 'C', 0x02, 0x00, 0x00, 0x00},
      {'M', 'T', 0x03, 0x00, 0x00, 0x00, 0x06},                      // media 3
      {'P', 'P', 0x03, 0x00, 0x00, 0x01, 0x02},                      // source 2
      // A4 (3, 0); 5000 x 8000 halved at 720 dpi: 2500, 4000.
      {'M', 'S', 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0xC4, 0x09, 0xA0, 0x0F},
      {'C', 'S', 0x02, 0x00, 0x00, 0x00},
      kRemoteOff});
  // w2 b8 drops ESC EM; top 100 - 20 = 80, bottom 7100 - 10 = 7090 (0x1BB2).
  const Bytes expected = Cat({kReset, kReset, remote, kGraphics, kUnit720, kUni1, kEsci0, kLength8000,
                              {0x1B, 0x28, 0x63, 0x04, 0x00, 0x50, 0x00, 0xB2, 0x1B}});
  EXPECT_EQ(Hex(Emitted(row, j, Sequence::kJobStart)), Hex(expected));
}

// This combination of bits gives a remote block without PM, which the first set sends right after
// opening the block.
TEST(CommandWriter, RemoteBlockOfTheOtherSet) {
  Row row;
  row.w[2] = 0x1 | 0x20 | 0x4000 | 0x8000;  // b0 b5 b14 b15
  row.w[3] = 0x100 | 0x200;                 // b8 b9
  row.w[4] = 20, row.w[5] = -10;
  JobRecordBytes j = BaseJob();
  // Photo media (2), source 4; flags 0 (continuous), 6 and 11.
  j.Set(job::kMedia, 2).Set(job::kPaperSource, 4).Set(job::kJobFlags, 0x1 | 0x40 | 0x800);
  MemoryTables extra;
  // The last two words end up in the two DR commands, low byte first: 0x1234 as 34 12 and 5 as 05
  // 00. Emitted passes this table on because kDrSelector is one of the ids it copies.
  extra.Set(kDrSelector, Words({2, 0, 1, 1, 2, 0x1234, 5}));
  const Bytes remote = Cat({kRemoteOn,
                            {'S', 'N', 0x03, 0x00, 0x00, 0x00, 0x01},  // family 9, media 2, A4 at 720: 1
                            {'E', 'X', 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01},
                            {'D', 'R', 0x04, 0x00, 0x00, 0x40, 0x34, 0x12},
                            {'D', 'R', 0x04, 0x00, 0x00, 0x01, 0x05, 0x00},
                            {'I', 'K', 0x02, 0x00, 0x00, 0x01},
                            {'E', 'X', 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x01},
                            {'A', 'C', 0x02, 0x00, 0x00, 0x02},  // f6
                            {'A', 'C', 0x02, 0x00, 0x00, 0x41},  // f0 and f11
                            {'P', 'H', 0x02, 0x00, 0x00, 0x02},  // media 2: 1 + w3 b9
                            {'P', 'P', 0x03, 0x00, 0x00, 0x02, 0x00},
                            kRemoteOff});
  // Continuous with w2 b15: K = 84 at 720; top c·84 - 20 = 64, bottom
  // c·7000 - 10 = 6990 (0x1B4E). No ESC ( i, ESC EM or ESC ( e.
  const Bytes expected = Cat({kReset, kReset, remote, kGraphics, kUnit720, kUni1, kLength8000,
                              {0x1B, 0x28, 0x63, 0x04, 0x00, 0x40, 0x00, 0x4E, 0x1B}});
  EXPECT_EQ(Hex(Emitted(row, j, Sequence::kJobStart, false, &extra)), Hex(expected));
}

// Pieces of the job start that one bit or value changes: each case states the
// command bytes that must appear, and what must not.
struct Piece {
  const char* name;
  Row row;
  // Null leaves BaseJob unchanged. A plain function pointer is enough since none of the lambdas
  // capture anything.
  void (*job)(JobRecordBytes&);
  Bytes present;
  // An empty list means that nothing is checked for absence.
  Bytes absent;
};

// w5 to w7 stay zero, so cases built with this keep the bottom margin at its plain value unless
// the job itself changes it.
Row W(int w0, int w1, int w2, int w3, int w4 = 0) {
  Row r;
  r.w[0] = w0, r.w[1] = w1, r.w[2] = w2, r.w[3] = w3, r.w[4] = w4;
  return r;
}

// Finds the part at any position, so it proves presence but not place. An empty part is found in
// any non-empty stream, which is why the caller tests absent for emptiness first.
bool Contains(const Bytes& all, const Bytes& part) {
  return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

class JobStartPieces : public ::testing::TestWithParam<Piece> {};

// Checks only the piece a case is about, so the rest of the job start may differ between cases. On
// failure the full stream is printed in hex.
TEST_P(JobStartPieces, Emits) {
  const Piece& p = GetParam();
  JobRecordBytes j = BaseJob();
  if (p.job) p.job(j);
  const Bytes out = Emitted(p.row, j, Sequence::kJobStart);
  EXPECT_TRUE(Contains(out, p.present)) << Hex(out);
  if (!p.absent.empty()) {
    EXPECT_FALSE(Contains(out, p.absent)) << Hex(out);
  }
}

// Values wider than a byte are low byte first. The short unit is 3600 / 360 = 10 (0x0A); the long
// form ends with its base, 1440 = 0x05A0 as A0 05. In the FP case, B0 FF is -80 in 16 bits. Flags
// 5 and 6 together give AC 1, where flag 6 alone gives 2, and the second AC is 0x40 as flags 0 and
// 11 are clear. A paper id without a code, such as 999, sends FF FF; at 360 dpi its size goes out
// neither halved nor doubled.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobStartPieces,
    ::testing::Values(
        Piece{"Transport", W(0, 1, 0, 0x4), nullptr,
              Cat({{0x00, 0x00, 0x00, 0x1B, 0x01}, {'@', 'T', 'Z', 'R', ' ', '1', '2', '8', '4', '.', '4', 0x0A},
                   {'@', 'T', 'Z', 'R', ' ', ' ', ' ', ' ', ' ', 0x0A}, kReset}),
              {}},
        Piece{"NoRemoteBlock", W(0, 1, 0x400, 0), nullptr, Cat({kReset, kReset, kGraphics}), kRemoteOn},
        Piece{"ShortUnitAt360", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kYOut, 360); },
              {0x1B, 0x28, 0x55, 0x01, 0x00, 0x0A}, {}},
        // base 1440 (neither above it): P = V = 1440 / 720, H = 1440 / 1440.
        Piece{"LongUnit1440x720", W(0, 1, 0x800, 0), [](JobRecordBytes& j) { j.Set(job::kXOut, 1440); },
              {0x1B, 0x28, 0x55, 0x05, 0x00, 0x02, 0x02, 0x01, 0xA0, 0x05}, {}},
        // base 2880: P = V = H = 1.
        Piece{"LongUnit2880", W(0, 1, 0x800, 0),
              [](JobRecordBytes& j) { j.Set(job::kXOut, 2880).Set(job::kYOut, 2880); },
              {0x1B, 0x28, 0x55, 0x05, 0x00, 0x01, 0x01, 0x01, 0x40, 0x0B}, {}},
        // c = 40: length c·8000 = 32000 (0x7D00) in the long form.
        Piece{"LongPageLength", W(0, 1, 0x800, 0),
              [](JobRecordBytes& j) { j.Set(job::kXOut, 2880).Set(job::kYOut, 2880); },
              {0x1B, 0x28, 0x43, 0x04, 0x00, 0x00, 0x7D, 0x00, 0x00}, {}},
        // top c·100 = 400 (0x190), bottom c·7100 = 28400 (0x6EF0).
        Piece{"LongMargins", W(0, 1, 0x800, 0),
              [](JobRecordBytes& j) { j.Set(job::kXOut, 2880).Set(job::kYOut, 2880); },
              {0x1B, 0x28, 0x63, 0x08, 0x00, 0x90, 0x01, 0x00, 0x00, 0xF0, 0x6E, 0x00, 0x00}, {}},
        Piece{"UnidirectionalOff", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kOptionBits, 4); },
              {0x1B, 0x55, 0x00}, kUni1},
        // o0 set and w1 = 0: the reduced form.
        Piece{"Reduced", W(0, 0, 0, 0), [](JobRecordBytes& j) { j.Set(job::kOptionBits, 1); },
              {0x1B, 0x28, 0x69, 0x01, 0x00, 0x01}, {}},
        Piece{"NotReducedWithW1", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kOptionBits, 1); }, kEsci0, {}},
        Piece{"Source2", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kPaperSource, 2); }, {0x1B, 0x19, 0x32},
              kEm1},
        Piece{"Source8", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kPaperSource, 8); }, {0x1B, 0x19, 0x46},
              kEm1},
        Piece{"DotSize", W(0x10, 1, 0, 0), nullptr, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x10}, {}},
        // f16: margins from w6/w7 (here 0), not w4: top 100.
        Piece{"TopSkipMargins", W(0, 1, 0, 0, 30), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 << 16); },
              {0x1B, 0x28, 0x63, 0x04, 0x00, 0x64, 0x00, 0xBC, 0x1B}, {}},
        // f4: the alternate height 7200: bottom 7300 (0x1C84).
        Piece{"AlternateArea", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 << 4); },
              {0x1B, 0x28, 0x63, 0x04, 0x00, 0x64, 0x00, 0x84, 0x1C}, {}},
        // A top margin below 0 wraps in its 16 bits: 100 - 130 = -30.
        Piece{"NegativeTop", W(0, 1, 0, 0, 130), nullptr, {0x1B, 0x28, 0x63, 0x04, 0x00, 0xE2, 0xFF, 0xBC, 0x1B}, {}},
        // Continuous at J14 = 360, w2 b14 and b15 clear: c = 20, bottom c·7000
        // = 14000 (0x36B0); K2 = 283: ESC ( v 20·283/10 - 20 = 546 (0x222),
        // then ESC ( C 16000 (0x3E80) again.
        Piece{"ContinuousAt360", W(0, 1, 0, 0, 20),
              [](JobRecordBytes& j) { j.Set(job::kYRes, 360).Set(job::kJobFlags, 1); },
              {0x1B, 0x28, 0x63, 0x04, 0x00, 0x00, 0x00, 0xB0, 0x36, 0x1B, 0x28, 0x76, 0x02, 0x00, 0x22, 0x02, 0x1B,
               0x28, 0x43, 0x02, 0x00, 0x80, 0x3E},
              {}},
        // w2 b14 with b1 set and o0 clear: K2 = 42 at 360: 84 - 20 = 64.
        Piece{"ContinuousShortFeed", W(0, 1, 0x4002, 0, 20),
              [](JobRecordBytes& j) { j.Set(job::kYRes, 360).Set(job::kJobFlags, 1); },
              {0x1B, 0x28, 0x76, 0x02, 0x00, 0x40, 0x00}, {}},
        // w2 b14 with b1 clear: no ESC ( v.
        Piece{"ContinuousNoFeed", W(0, 1, 0x4000, 0, 20),
              [](JobRecordBytes& j) { j.Set(job::kYRes, 360).Set(job::kJobFlags, 1); },
              {0x1B, 0x28, 0x63, 0x04, 0x00, 0x00, 0x00, 0xB0, 0x36}, {0x1B, 0x28, 0x76}},
        // An input resolution off the list takes w3 as K2: 0x0100 x c (10) / 10 - 0.
        Piece{"ContinuousOtherResolution", W(0, 1, 0, 0x100, 0),
              [](JobRecordBytes& j) { j.Set(job::kYRes, 720).Set(job::kYOut, 720).Set(job::kJobFlags, 1); },
              {0x1B, 0x28, 0x76, 0x02, 0x00, 0x36, 0x02}, {}},
        // d = 10: width 5000 (0x1388), length 8000.
        Piece{"PaperSize", W(0, 1, 0x1000, 0), nullptr,
              {0x1B, 0x28, 0x53, 0x08, 0x00, 0x88, 0x13, 0x00, 0x00, 0x40, 0x1F, 0x00, 0x00}, {}},
        Piece{"DotPattern", W(0, 1, 0, 0x2), nullptr, {0x1B, 0x28, 0x73, 0x01, 0x00, 0x02}, {}},
        Piece{"GreyInkCommand", W(0, 1, 0, 0x1), [](JobRecordBytes& j) { j.Set(job::kPrintKind, 0); },
              {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x01}, {0x1B, 0x72}},
        Piece{"GreyColourOff", W(0, 1, 0, 0), [](JobRecordBytes& j) { j.Set(job::kPrintKind, 0); },
              {0x1B, 0x72, 0x00}, {}},
        // With w2 b7 the selector of mode value 0 is 1.
        Piece{"SelectorOneWithBit7", W(0, 1, 0x81, 0), nullptr, {'S', 'N', 0x03, 0x00, 0x00, 0x01, 0x01}, {}},
        // Each remote command of a flag.
        Piece{"FeedPaperWithFlag10", W(0, 1, 0x4020, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 << 10); },
              {'F', 'P', 0x03, 0x00, 0x00, 0xB0, 0xFF}, {}},
        Piece{"InkRefreshContinuous", W(0, 1, 0, 0x8), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1); },
              {'I', 'R', 0x02, 0x00, 0x00, 0x01}, {}},
        Piece{"SnOfResolutionAbove720", W(0, 1, 0x1, 0x800), [](JobRecordBytes& j) { j.Set(job::kXOut, 1440); },
              {'S', 'N', 0x03, 0x00, 0x00, 0x06, 0x01}, {}},
        Piece{"SnOfFlag12Only", W(0, 1, 0x1, 0x400), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 << 12); },
              {'S', 'N', 0x03, 0x00, 0x00, 0x07, 0x01}, {}},
        Piece{"AcOfFlag5", W(0, 1, 0x8000, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 0x60); },
              {'A', 'C', 0x02, 0x00, 0x00, 0x01, 'A', 'C', 0x02, 0x00, 0x00, 0x40}, {}},
        // MS doubled at 180 dpi: 10000 (0x2710) x 16000 (0x3E80); Letter (8, 0).
        Piece{"PaperSizeAt180", W(0, 1, 0x200, 0),
              [](JobRecordBytes& j) { j.Set(job::kXRes, 180).Set(job::kPaperId, 1); },
              {'M', 'S', 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x27, 0x80, 0x3E}, {}},
        Piece{"PaperSizeAs Is", W(0, 1, 0x200, 0), [](JobRecordBytes& j) { j.Set(job::kXRes, 360).Set(job::kPaperId, 999); },
              {'M', 'S', 0x08, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x88, 0x13, 0x40, 0x1F}, {}}),
    [](const ::testing::TestParamInfo<Piece>& info) {
      // Test names may not contain spaces, so "PaperSizeAs Is" becomes PaperSizeAsIs. Two names
      // that differ only in spaces would collide.
      std::string n = info.param.name;
      n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
      return n;
    });

TEST(CommandWriter, BitSevenReplacesTheControlPackets) {
  // Framed: no control packets 9 and 10; the remote block is followed by 24
  // zero bytes and the sequence ends with ESC and 27 zero bytes.
  const Bytes out = Emitted(W(0, 1, 0x80, 0), BaseJob(), Sequence::kJobStart, true);
  // Guards the two header bytes read next; a fatal check is needed because the test cannot go on
  // without them.
  ASSERT_GE(out.size(), 2u);
  const uint16_t header = static_cast<uint16_t>(out[0] | out[1] << 8);
  // A data packet's header has its top bit set and its length in the other 15 bits, so 300 bytes
  // of data would give 0x812C. Because the length equals all that remains, there can be no second
  // packet of either kind.
  EXPECT_EQ(header, 0x8000 | (out.size() - 2)) << "one flushed piece, no control packet";
  const Bytes data(out.begin() + 2, out.end());
  EXPECT_TRUE(Contains(data, Cat({kRemoteOff, Zeros(24), kGraphics})));
  // The last 28 bytes are the closing ESC and its 27 zeros, which must end the stream and not
  // merely occur in it.
  EXPECT_EQ(Bytes(data.end() - 28, data.end()), Cat({{0x1B}, Zeros(27)}));
}

// The control packets of a framed stream, in order (data pieces skipped).
std::vector<int> Controls(const Bytes& all) {
  std::vector<int> codes;
  size_t i = 0;
  while (i + 2 <= all.size()) {
    const uint16_t h = static_cast<uint16_t>(all[i] | all[i + 1] << 8);
    i += 2;
    if (h == 0) {
      codes.push_back(all[i] | all[i + 1] << 8);
      i += 2;
    } else {
      // The top bit only marks the packet as data, so it is masked off: 0x8003 skips three bytes.
      i += h & 0x7FFF;
    }
  }
  return codes;
}

// Each sequence is bracketed by its own pair of codes: 9 and 10 for the job start, 3 and 4 for the
// page end, 1 and 2 for the job end. They exist only in a framed stream, so the unframed tests
// cannot see them.
TEST(CommandWriter, ControlPacketsMarkTheSequences) {
  EXPECT_EQ(Controls(Emitted(Row{}, BaseJob(), Sequence::kJobStart, true)), (std::vector<int>{9, 10}));
  EXPECT_EQ(Controls(Emitted(Row{}, BaseJob(), Sequence::kPageEnd, true)), (std::vector<int>{3, 4}));
  EXPECT_EQ(Controls(Emitted(Row{}, BaseJob(), Sequence::kJobEnd, true)), (std::vector<int>{1, 2}));
}

struct EndCase {
  const char* name;
  Row row;
  void (*job)(JobRecordBytes&);
  Sequence sequence;
  // Adds a feed step table holding the single value 30; without it the writer falls back to plain
  // line feeds.
  bool feed_table;
  Bytes expected;
};

class EndSequences : public ::testing::TestWithParam<EndCase> {};

// Unlike the job start pieces, an end sequence is short enough to be compared whole, so any extra
// byte fails the case. An expected list left empty demands that nothing is sent.
TEST_P(EndSequences, Bytes) {
  const EndCase& c = GetParam();
  JobRecordBytes j = BaseJob();
  if (c.job) c.job(j);
  MemoryTables extra;
  if (c.feed_table) extra.Set(kFeedStep, Words({30}));
  EXPECT_EQ(Hex(Emitted(c.row, j, c.sequence, false, &extra)), Hex(c.expected));
}

const Bytes kFF = {0x0C};
// LD has no data, so its length is zero.
const Bytes kLD = {'L', 'D', 0x00, 0x00};
// The step 30 from the table appears as 0x1E, then comes the line feed, then a second ESC + with
// 60 (0x3C).
const Bytes kFeed30 = {0x1B, 0x2B, 0x1E, 0x0A, 0x1B, 0x2B, 0x3C};

// On continuous paper with the feed table, a normal page end needs flag 11 to send the feed and
// otherwise sends a form feed, while an aborted page sends the feed without that flag. In the
// duplex job ends, 0x9000 is flags 12 and 15, and 0x1000 is flag 12 alone, which drops both DP and
// LD unless the page was aborted. The ink refresh value at the job end is 2 for sheets and 0 for
// continuous paper; at the job start the same command carries 3 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndSequences,
    ::testing::Values(
        EndCase{"PageEnd", Row{}, nullptr, Sequence::kPageEnd, false, kFF},
        EndCase{"PageEndLineFirst", Row{}, [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 << 9); },
                Sequence::kPageEnd, false, {0x0A, 0x0C}},
        // Copies 3 with flag 2: CG carries 2.
        EndCase{"PageEndCopies", Row{}, [](JobRecordBytes& j) { j.Set(job::kJobFlags, 4).Set(job::kCopies, 3); },
                Sequence::kPageEnd, false,
                Cat({kFF, kReset, kRemoteOn, {'C', 'E', 0x01, 0x00, 0x00}, kRemoteOff, Zeros(45), kRemoteOn,
                     {'C', 'G', 0x03, 0x00, 0x00, 0x02, 0x00}, kRemoteOff, Zeros(24)})},
        EndCase{"PageEndOtherSet", W(0, 1, 0x8000, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 << 9); },
                Sequence::kPageEnd, false, kFF},
        EndCase{"ContinuousPageEndNothing", Row{}, [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1); },
                Sequence::kPageEnd, false, {}},
        EndCase{"ContinuousPageEndFeed", W(0, 1, 0x4020, 0),
                [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1 | 1 << 11); }, Sequence::kPageEnd, true, kFeed30},
        EndCase{"ContinuousPageEndFormFeed", W(0, 1, 0x4020, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1); },
                Sequence::kPageEnd, true, kFF},
        EndCase{"AbortOtherSet", W(0, 1, 0x8000, 0), nullptr, Sequence::kAbortedPageEnd, false,
                Cat({kReset, kRemoteOn, {'A', 'C', 0x02, 0x00, 0x00, 0x41}, kRemoteOff, kFF})},
        EndCase{"AbortContinuousFeed", W(0, 1, 0x4020, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1); },
                Sequence::kAbortedPageEnd, true, kFeed30},
        // Without table 10013 the feed step is two line feeds.
        EndCase{"AbortContinuousTwoLines", W(0, 1, 0x4020, 0), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1); },
                Sequence::kAbortedPageEnd, false, {0x0A, 0x0A}},
        EndCase{"AbortPlain", Row{}, nullptr, Sequence::kAbortedPageEnd, false, kFF},
        EndCase{"JobEnd", Row{}, nullptr, Sequence::kJobEnd, false, Cat({kReset, kRemoteOn, kLD, kRemoteOff})},
        EndCase{"JobEndInkRefreshAndEnd", W(0, 1, 0, 0x8 | 0x20 | 0x2000), nullptr, Sequence::kJobEnd, false,
                Cat({kReset, kRemoteOn, {'I', 'R', 0x02, 0x00, 0x00, 0x02}, kLD, {'J', 'E', 0x01, 0x00, 0x00},
                     kRemoteOff, Zeros(3)})},
        EndCase{"JobEndContinuousInkRefresh", W(0, 1, 0, 0x8), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 1); },
                Sequence::kJobEnd, false, Cat({kReset, kRemoteOn, {'I', 'R', 0x02, 0x00, 0x00, 0x00}, kLD, kRemoteOff})},
        // w3 b10 with f12: LD only after DP 0, with f15 or an aborted page.
        EndCase{"JobEndDuplexFlag15", W(0, 1, 0, 0x400), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 0x9000); },
                Sequence::kJobEnd, false, Cat({kReset, kRemoteOn, {'D', 'P', 0x02, 0x00, 0x00, 0x00}, kLD, kRemoteOff})},
        EndCase{"JobEndDuplexAborted", W(0, 1, 0, 0x400), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 0x1000); },
                Sequence::kAbortedJobEnd, false,
                Cat({kReset, kRemoteOn, {'D', 'P', 0x02, 0x00, 0x00, 0x00}, kLD, kRemoteOff})},
        EndCase{"JobEndDuplexNoLD", W(0, 1, 0, 0x400), [](JobRecordBytes& j) { j.Set(job::kJobFlags, 0x1000); },
                Sequence::kJobEnd, false, Cat({kReset, kRemoteOn, kRemoteOff})}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Calls the value functions directly, without a writer or tables, so that codes no sequence test
// uses are covered too.
TEST(CommandWriter, ValueTables) {
  const struct {
    int media, source;
    bool bit9;
    uint8_t ph;
  } ph[] = {{2, 7, false, 1}, {2, 7, true, 2}, {5, 7, false, 2}, {45, 7, false, 2}, {8, 7, false, 3},
            {48, 7, false, 3}, {13, 7, false, 12}, {39, 4, false, 7}, {40, 7, false, 4}, {0, 7, false, 1},
            {7, 7, false, 1}};
  // The bit raises media 2 from 1 to 2; the other rows leave it clear. The media number is printed
  // because a failure inside the loop does not show its row.
  for (const auto& c : ph) EXPECT_EQ(PaperHandlingValue(c.media, c.source, c.bit9), c.ph) << c.media;
  // Several media share a code: 2, 9 and 15 all give 5. Media 7 has no code of its own and gives
  // 0.
  const std::pair<int, uint8_t> mt[] = {{0, 1}, {1, 4}, {2, 5}, {9, 5}, {15, 5}, {3, 6}, {4, 3}, {5, 2},
                                        {6, 8}, {24, 12}, {25, 11}, {26, 15}, {27, 13}, {36, 16}, {7, 0}};
  for (auto [m, v] : mt) EXPECT_EQ(MediaTypeValue(m), v) << m;
  // The rows 517 and 518 sit on either side of a boundary, where the first value changes from 3 to
  // 2. Source 7, the sheet feeder of the base job, gives 0xFF as its second value.
  const struct {
    int source;
    uint8_t a, b;
  } pp[] = {{1, 1, 1}, {2, 1, 2}, {7, 1, 0xFF}, {256, 3, 0}, {512, 3, 0}, {517, 3, 0}, {518, 2, 0}, {4, 2, 0}};
  for (const auto& c : pp) {
    // Neither variable is initialised, so the function has to write both for every source,
    // including ones it does not know.
    uint8_t a, b;
    PaperPathValues(c.source, &a, &b);
    EXPECT_EQ(a, c.a) << c.source;
    EXPECT_EQ(b, c.b) << c.source;
  }
  // The second byte separates sizes that share a first byte: 9 gives 3, 0 and 288 gives 3, 1, and
  // likewise 1 and 293 share 8. Paper 43 stands for an id without a code and gives FF FF.
  const struct {
    int paper;
    uint8_t a, b;
  } ms[] = {{1, 8, 0},    {5, 10, 0},   {7, 28, 0},   {8, 1, 0},    {9, 3, 0},    {11, 5, 0},   {12, 2, 0},
            {13, 4, 0},   {20, 35, 0},  {27, 39, 0},  {28, 42, 0},  {31, 43, 0},  {258, 32, 0}, {260, 12, 0},
            {262, 45, 0}, {263, 6, 0},  {264, 7, 0},  {266, 9, 0},  {267, 47, 0}, {268, 48, 0}, {269, 51, 0},
            {270, 52, 0}, {288, 3, 1},  {292, 4, 1},  {293, 8, 1},  {43, 0xFF, 0xFF}};
  for (const auto& c : ms) {
    uint8_t a, b;
    PaperSizeCode(c.paper, &a, &b);
    EXPECT_EQ(a, c.a) << c.paper;
    EXPECT_EQ(b, c.b) << c.paper;
  }
}

// A callback that refuses bytes must end the sequence with an exception that reaches the code
// calling the writer.
TEST(CommandWriter, RefusedBytesReachTheCaller) {
  MemoryTables t = Tables(Row{});
  Capture cap;
  // Set before the stream is used, so the refusal happens during the job start.
  cap.fail_at = 1;
  // Framed, so the job start sends its control packets. The test never calls Flush, so the refusal
  // has to surface within JobStart itself.
  SpoolOutStream stream(true, &Capture::Callback, &cap);
  CommandWriter w(BaseJob().Copy(), t, stream, &FixedClock);
  try {
    w.JobStart();
    // Reached only if JobStart returns normally, which would mean the refusal was swallowed.
    FAIL() << "no failure";
  } catch (const RasterFailure& e) {
    // Compares the characters, not the pointers, so a change to the wording of the failure breaks
    // this test.
    EXPECT_STREQ(e.what(), "Spooler Exception");
  }
}

}  // namespace
}  // namespace brostain
