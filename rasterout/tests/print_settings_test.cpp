// Print settings: the print mode of every row of the sample model's tables
// (the built resource module), the resolution paths and their refusals over
// tables held in memory, the selector tables and the family decisions.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"
#include "print_settings.h"
#include "raster_failure.h"
#include "support.h"

namespace brostain {
namespace {

using testing::JobRecordBytes;
using testing::MemoryTables;
using testing::Words;
using testing::WordsOf;

// Builds the settings only to see whether the constructor throws. An empty string means it
// succeeded; an exception of another type is not caught, so the test itself fails instead of
// comparing text.
std::string FailureOf(const JobRecordBytes& job, const ResourceSource& tables) {
  try {
    PrintSettings s(job.Copy(), tables);
  } catch (const RasterFailure& e) {
    return e.what();
  }
  return "";
}

// ---------------------------------------------------------------------------
// The sample model (data/rasterout/ij650.raster) through its built module.

struct SampleRow {
  const char* name;
  // These seven values are copied into the job record as they stand; everything below them is what
  // the settings must resolve to.
  int print_kind, media, x, y, options, paper, source;
  int mode;
  // Words 0, 2 and 3 of the mode row that was picked. Word 2 also feeds the engine_bit check, so a
  // wrong row tends to show in more than one expectation.
  uint16_t w0, w2, w3;
  std::vector<int> mode_values;  // the first four
  // The two DR values; -1 means that nothing was stored there, which holds for every row but
  // Transparency.
  int dr0, dr1;
};

// The fixture has no state of its own; it only carries the row, and each row builds its own root,
// modules and settings.
class SampleModel : public ::testing::TestWithParam<SampleRow> {};

TEST_P(SampleModel, ResolvesTheRow) {
#ifdef _WIN32
  // Only the file on disk differs by platform. The name asked for below ends in .DLL on both, so
  // finding the .so is left to the platform layer.
  const char* file = "OV650RAS.dll";
#else
  const char* file = "OV650RAS.so";
#endif
  // The root is declared before the modules and so destroyed after them; the file must also be
  // installed before ResourceModules is asked for it.
  platform::testing::ScopedWindowsRoot root;
  root.InstallModule(file);
  const char* names[] = {"OV650RAS.DLL"};
  ResourceModules modules(names, 1);
  const SampleRow& r = GetParam();
  JobRecordBytes job;
  job.Set(job::kPrintKind, r.print_kind).Set(job::kMedia, r.media).Set(job::kXOut, r.x).Set(job::kYOut, r.y);
  job.Set(job::kOptionBits, r.options).Set(job::kPaperId, r.paper).Set(job::kPaperSource, r.source);
  // Flag 16 switches the top skip on. Without it top_skip_lines() would be 0 for every paper and
  // the A4 and Letter expectations could not hold.
  job.Set(job::kBitsPerDot, 1).Set(job::kJobFlags, 1 << 16);
  PrintSettings s(job.Copy(), modules);
  EXPECT_EQ(s.mode(), r.mode);
  EXPECT_EQ(s.w(0), r.w0);
  EXPECT_EQ(s.w(2), r.w2);
  EXPECT_EQ(s.w(3), r.w3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.mode_value(i), r.mode_values[i]) << i;
  // The row lists four values, so the remaining twelve of the sixteen must still hold -1, which
  // catches a value stored at a wrong destination.
  for (int i = 4; i < 16; ++i) EXPECT_EQ(s.mode_value(i), -1) << i;
  EXPECT_EQ(s.dr_value(0), r.dr0);
  EXPECT_EQ(s.dr_value(1), r.dr1);
  // Family and feed step belong to the model rather than to the job, so they are the same
  // constants for every row.
  EXPECT_EQ(s.family(), 9);
  EXPECT_EQ(s.feed_step(), 30);
  // Top skip of A4 and Letter: 36/360 inch at the y output resolution.
  EXPECT_EQ(s.top_skip_lines(), (r.paper == 9 || r.paper == 1) ? r.y * 36 / 360 : 0);
  // Bit 11 of word 2: 0x0905 contains 0x0800 and gives 1, while 0x0105 and 0x2105 give 0.
  EXPECT_EQ(s.engine_bit(), (r.w2 >> 11) & 1);
}

// Mode values worked from the tables: family 9 on A4 (paper 9) with media
// 0-2 at 720 lines gives 1; media 4 (transparency) the fallback 3; the list
// mode takes 10005 (built-in list 0) and 10006 (its own lists).
INSTANTIATE_TEST_SUITE_P(
    Rows, SampleModel,
    ::testing::Values(
        SampleRow{"Grey360", 0, 0, 360, 360, 0, 9, 7, 1, 0x11, 0x0005, 0, {1, -1, -1, -1}, -1, -1},
        SampleRow{"Grey720", 0, 1, 720, 720, 0, 9, 7, 2, 0x10, 0x0105, 0x0001, {1, -1, -1, -1}, -1, -1},
        SampleRow{"Grey1440", 0, 2, 1440, 720, 3, 1, 7, 3, 0x10, 0x0905, 0x0001, {1, -1, -1, -1}, -1, -1},
        SampleRow{"Colour360", 3, 0, 360, 360, 0, 9, 7, 1, 0x11, 0x000D, 0, {1, -1, -1, -1}, -1, -1},
        SampleRow{"Colour360Letter", 3, 1, 360, 360, 0, 1, 7, 1, 0x11, 0x000D, 0, {1, -1, -1, -1}, -1, -1},
        SampleRow{"Colour720Plain", 3, 0, 720, 720, 0, 9, 7, 2, 0x10, 0x010D, 0x0010, {1, -1, -1, -1}, -1, -1},
        SampleRow{"Colour1440Inkjet", 3, 1, 1440, 720, 0, 43, 7, 3, 0x12, 0x0905, 0x0010, {0, -1, -1, -1}, -1, -1},
        SampleRow{"PhotoLists", 3, 2, 720, 720, 0, 9, 7, 4, 0x10, 0x2105, 0, {2, 1, -1, -1}, -1, -1},
        SampleRow{"GlossyListsLastPaper", 3, 3, 720, 720, 0, 43, 7, 4, 0x10, 0x2105, 0, {1, 2, -1, -1}, -1, -1},
        SampleRow{"PhotoSelector", 3, 2, 1440, 720, 0, 9, 7, 5, 0x12, 0x0905, 0x0080, {4, 1, -1, 0}, -1, -1},
        SampleRow{"PhotoSelectorSource4", 3, 2, 1440, 720, 0, 9, 4, 5, 0x12, 0x0905, 0x0080, {6, 2, -1, -1}, -1, -1},
        SampleRow{"GlossySelector", 3, 3, 1440, 720, 0, 9, 7, 5, 0x12, 0x0905, 0x0080, {5, 1, -1, 1}, -1, -1},
        SampleRow{"Transparency", 3, 4, 720, 720, 0, 9, 7, 6, 0, 0x8001, 0x0300, {3, -1, -1, -1}, 5, 7},
        SampleRow{"PlainHighSpeed", 3, 0, 720, 720, 1, 9, 7, 7, 0x10, 0x0045, 0, {1, -1, -1, -1}, -1, -1},
        SampleRow{"PlainBothOptions", 3, 0, 720, 720, 3, 9, 7, 7, 0x10, 0x0045, 0, {1, -1, -1, -1}, -1, -1}),
    [](const ::testing::TestParamInfo<SampleRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Tables in memory.

// A minimal model: colour jobs at 720 x 720 through the matrix, grey jobs
// through a direct table; mode rows 1-3 in both groups, family 9.
MemoryTables MinimalTables() {
  MemoryTables t;
  // A count, then that many x, y pairs. The position of the job's output pair picks the row inside
  // a matrix group: 360 x 360 the first, 720 x 720 the second. A pair that is not listed is
  // refused.
  t.Set(kResolutionPairs, Words({2, 360, 360, 720, 720}));
  // R = 2, M = 3; groups s = 0, 1, 2, each 2 rows of 3 media.
  t.Set(kModeMatrix, Words({0, 2, 3, /*s0*/ 1, 1, 1, 2, 2, 2, /*s1*/ 1, 1, 1, 3, 3, 3, /*s2*/ 1, 1, 1, 1, 2, 3}));
  // G = 3, L = 8: grey rows 1-3, then colour rows 1-3; w0 tells the rows apart.
  std::vector<int> rows = {0, 3, 8};
  // Row i carries 0x40 + i, so the grey modes 1-3 show 0x40-0x42 and the colour modes 1-3 show
  // 0x43-0x45. Word 2 is 0: with bit 13 clear no value lists are needed, and tests that want them
  // replace these rows.
  for (int i = 0; i < 6; ++i) rows.insert(rows.end(), {0x40 + i, 1, 0, 0, 0, 0, 0, 0});
  t.Set(kModeRows, WordsOf(rows));
  t.Set(kModelFamily, Words({9}));
  return t;
}

JobRecordBytes ColourJob() {
  JobRecordBytes j;
  // The output resolution is not set here: the record's starting values already make this a 720 x
  // 720 job. With media 1 and no option bits the matrix of MinimalTables gives mode 2, the result
  // several tests below rely on.
  j.Set(job::kPrintKind, 3).Set(job::kMedia, 1).Set(job::kBitsPerDot, 1).Set(job::kPaperId, 9);
  return j;
}

// Options 0 and 2 use group 0, option 1 alone uses group 1, and both bits together use group 2.
// For options 3 and media 2 the 720 row of group 2 is 1, 2, 3, so the mode is 3 and word 0 is 0x43
// + 3 - 1 = 0x45.
TEST(PrintSettings, MatrixGroupsByOptionBits) {
  const MemoryTables t = MinimalTables();
  // (options, media) -> mode and its colour row (w0 = 0x43 + mode - 1).
  const struct {
    int options, media, mode;
  } cases[] = {{0, 0, 2}, {0, 2, 2}, {1, 1, 3}, {3, 0, 1}, {3, 2, 3}, {2, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Hex(Words({c.options, c.media})));
    JobRecordBytes j = ColourJob();
    // Overrides the media that ColourJob set; only group 2 has a row whose modes differ by media,
    // so it is tried with media 0 and 2.
    j.Set(job::kOptionBits, c.options).Set(job::kMedia, c.media);
    PrintSettings s(j.Copy(), t);
    EXPECT_EQ(s.mode(), c.mode);
    EXPECT_EQ(s.w(0), 0x43 + c.mode - 1);
  }
  // Checked once after the loop, when all the settings are gone: a single table kept by any of the
  // six constructions leaves the count above zero.
  EXPECT_EQ(t.outstanding(), 0) << "a table was not released";
}

// A direct table starts with its row count and row length; each row is six key words followed by
// the mode. The tests replace the table in place and build new settings each time, because the
// choice is made during construction.
TEST(PrintSettings, DirectChoice) {
  MemoryTables t = MinimalTables();
  // Row 1 matches but names mode -1 and does not end the scan; row 2 has -1
  // in every key column and matches every job.
  t.Set(kDirectModesOther, Words({3, 7, /*1*/ 1, 720, 720, -1, -1, 1, -1, /*2*/ -1, -1, -1, -1, -1, -1, 3,
                                  /*3*/ -1, -1, -1, -1, -1, -1, 2}));
  PrintSettings s(ColourJob().Copy(), t);
  // Row 3 matches every job as well and names mode 2, so 3 shows that the first matching row with
  // a usable mode wins.
  EXPECT_EQ(s.mode(), 3);
  // Rows wider than seven words are read at their length.
  t.Set(kDirectModesOther, Words({2, 8, 5, -1, -1, -1, -1, -1, 1, 0, 1, -1, -1, -1, -1, -1, 2, 0}));
  PrintSettings wide(ColourJob().Copy(), t);
  // Row 1 asks for media 5 and is passed over; row 2 asks for media 1. The mode is the seventh
  // word, 2, and not the last word of the row, 0.
  EXPECT_EQ(wide.mode(), 2);
  // Without a matching row the matrix decides (media 1, 720: mode 2).
  t.Set(kDirectModesOther, Words({1, 7, 0, -1, -1, -1, -1, -1, 3}));
  PrintSettings fallback(ColourJob().Copy(), t);
  EXPECT_EQ(fallback.mode(), 2);
  // Grey jobs read 10007, not 10008.
  JobRecordBytes grey = ColourJob();
  grey.Set(job::kPrintKind, 0);
  // Matches every grey job. The other table is left in place, with its single row for media 0.
  t.Set(kDirectModesGrey, Words({1, 7, -1, -1, -1, -1, -1, -1, 1}));
  PrintSettings g(grey.Copy(), t);
  EXPECT_EQ(g.mode(), 1);
  // 0x40 is the first grey row; the same mode taken from the colour group would show 0x43.
  EXPECT_EQ(g.w(0), 0x40);
  EXPECT_EQ(g.plane_count(), 1);
}

TEST(PrintSettings, RowShorterThanEightWordsFillsWithZero) {
  MemoryTables t = MinimalTables();
  // G = 2, L = 3: grey 1, grey 2, colour 1, colour 2; the job takes colour 2.
  t.Set(kModeRows, Words({0, 2, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 7, 8, 9}));
  PrintSettings s(ColourJob().Copy(), t);
  // The matrix gives mode 2, and colour rows follow the two grey ones, so the row is the last of
  // the table. Reading eight words from it would run five words past the end; those five must come
  // out as zeros.
  const uint16_t expected[8] = {7, 8, 9, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.w(i), expected[i]) << i;
}

// Each case spoils one thing in a model and job that otherwise resolve, so the failure text can be
// laid to that change. Bad or absent tables give the load failure; impossible job values and an
// unknown list number give the parameter failure.
TEST(PrintSettings, RefusedTables) {
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; each one works only on the tables
    // and the job handed to it.
    void (*change)(MemoryTables&, JobRecordBytes&);
    const char* failure;
  } cases[] = {
      {"NoRows", [](MemoryTables& t, JobRecordBytes&) { t.Remove(kModeRows); }, "Load Resource Exception"},
      {"NoFamily", [](MemoryTables& t, JobRecordBytes&) { t.Remove(kModelFamily); }, "Load Resource Exception"},
      {"NoPairs", [](MemoryTables& t, JobRecordBytes&) { t.Remove(kResolutionPairs); }, "Load Resource Exception"},
      {"PairMissing", [](MemoryTables&, JobRecordBytes& j) { j.Set(job::kXOut, 1440); }, "Load Resource Exception"},
      {"ModeMinusOne",
       [](MemoryTables& t, JobRecordBytes&) {
         // Only the 720 row of group 0 becomes -1, which is exactly the row this job reads. In a
         // direct table -1 lets the scan go on, but after the matrix there is nothing left to ask.
         t.Set(kModeMatrix, Words({0, 2, 3, 1, 1, 1, -1, -1, -1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 2, 3}));
       },
       "Load Resource Exception"},
      {"ModeZero",
       [](MemoryTables& t, JobRecordBytes&) {
         // Modes count from 1. A 0 is not treated like -1: if the row were skipped, the matrix
         // would supply mode 2 and nothing would fail.
         t.Set(kDirectModesOther, Words({1, 7, -1, -1, -1, -1, -1, -1, 0}));
       },
       "Load Resource Exception"},
      // Media is a column of the matrix: media 3 of a three-column matrix
      // would read the next row's first mode.
      {"MediaBeyondColumns", [](MemoryTables&, JobRecordBytes& j) { j.Set(job::kMedia, 3); },
       "Load Resource Exception"},
      {"NegativeMedia", [](MemoryTables&, JobRecordBytes& j) { j.Set(job::kMedia, -1); }, "Load Resource Exception"},
      {"MatrixCut",
       [](MemoryTables& t, JobRecordBytes& j) {
         // Both option bits lead to group 2, the last one. Media 1 in its second row is word 3 +
         // 12 + 3 + 1 = 19 counted from 0, and the table below holds words 0 to 18, one too few.
         j.Set(job::kOptionBits, 3);
         t.Set(kModeMatrix, Words({0, 2, 3, 1, 1, 1, 2, 2, 2, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1}));
       },
       "Load Resource Exception"},
      // Mode 4 of a group of 3 would read the other group's rows.
      {"ModeBeyondGroup",
       [](MemoryTables& t, JobRecordBytes&) {
         t.Set(kDirectModesOther, Words({1, 7, -1, -1, -1, -1, -1, -1, 4}));
       },
       "Load Resource Exception"},
      {"RowsCut",
       [](MemoryTables& t, JobRecordBytes&) {
         std::vector<int> rows = {0, 3, 8};
         // 47 words instead of 48: only the last word of the last row is absent.
         for (int i = 0; i < 6 * 8 - 1; ++i) rows.push_back(1);
         t.Set(kModeRows, WordsOf(rows));
         // Colour mode 3 is that last row, so the cut falls inside the row the job needs.
         t.Set(kDirectModesOther, Words({1, 7, -1, -1, -1, -1, -1, -1, 3}));
       },
       "Load Resource Exception"},
      {"DirectRowsCut",
       [](MemoryTables& t, JobRecordBytes&) { t.Set(kDirectModesOther, Words({2, 7, -1, -1, -1, -1, -1, -1, 3})); },
       "Load Resource Exception"},
      {"DirectRowTooShort",
       [](MemoryTables& t, JobRecordBytes&) { t.Set(kDirectModesOther, Words({1, 6, -1, -1, -1, -1, -1, 3})); },
       "Load Resource Exception"},
      {"EmptyFamily", [](MemoryTables& t, JobRecordBytes&) { t.Set(kModelFamily, {}); }, "Load Resource Exception"},
      {"OddByteTable", [](MemoryTables& t, JobRecordBytes&) { t.Set(kModelFamily, {9}); }, "Load Resource Exception"},
      {"PrintKind5", [](MemoryTables&, JobRecordBytes& j) { j.Set(job::kPrintKind, 5); },
       "Illegal Parameter Exception"},
      {"ZeroYResolution", [](MemoryTables&, JobRecordBytes& j) { j.Set(job::kYRes, 0); },
       "Illegal Parameter Exception"},
      {"ZeroXOutput", [](MemoryTables&, JobRecordBytes& j) { j.Set(job::kXOut, 0); }, "Illegal Parameter Exception"},
      {"ListSelector3",
       [](MemoryTables& t, JobRecordBytes&) {
         std::vector<int> rows = {0, 3, 8};
         // Bit 13 of word 2 (0x2000) sends the mode values to the two lists. All six rows are
         // alike, so the case does not depend on which mode the job resolves to.
         for (int i = 0; i < 6; ++i) rows.insert(rows.end(), {0, 1, 0x2000, 0, 0, 0, 0, 0});
         t.Set(kModeRows, WordsOf(rows));
         // A list opens with -1 when it brings its own media and papers, or with the number of a
         // built-in list, such as 0 or 2. A 3 names neither.
         t.Set(kModeValueList0, Words({3, 1, 1}));
         t.Set(kModeValueList1, Words({0, 1}));
       },
       "Illegal Parameter Exception"},
      {"ListValuesCut",
       [](MemoryTables& t, JobRecordBytes&) {
         std::vector<int> rows = {0, 3, 8};
         for (int i = 0; i < 6; ++i) rows.insert(rows.end(), {0, 1, 0x2000, 0, 0, 0, 0, 0});
         t.Set(kModeRows, WordsOf(rows));
         // Inline lists of 2 media and 2 papers need 4 values; 3 are there.
         t.Set(kModeValueList0, Words({-1, 2, 0, 1, 2, 9, 256, 1, 2, 3}));
         // The second list is complete (one media, one paper, one value), so the refusal comes
         // from the first. There the job's own value, media position 1 and paper position 0, is
         // present; the list is refused because its declared size does not fit.
         t.Set(kModeValueList1, Words({-1, 1, 1, 1, 9, 5}));
       },
       "Load Resource Exception"},
      {"ListMissing",
       [](MemoryTables& t, JobRecordBytes&) {
         std::vector<int> rows = {0, 3, 8};
         for (int i = 0; i < 6; ++i) rows.insert(rows.end(), {0, 1, 0x2000, 0, 0, 0, 0, 0});
         t.Set(kModeRows, WordsOf(rows));
         // Only the first list is supplied, and it is well formed. Family 9 takes a value from
         // each list, so the absence of the second one is enough to refuse the job.
         t.Set(kModeValueList0, Words({-1, 1, 0, 1, 9, 5}));
       },
       "Load Resource Exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh tables and a fresh job for every case, so that no change leaks into the next one.
    MemoryTables t = MinimalTables();
    JobRecordBytes j = ColourJob();
    c.change(t, j);
    EXPECT_EQ(FailureOf(j, t), c.failure);
    // The constructor has thrown by now, so this checks that tables taken before the failure were
    // given back while it unwound.
    EXPECT_EQ(t.outstanding(), 0) << "a table was not released";
  }
}

// Both lists are indexed as media position + media count x paper position. Media 5 and paper 11
// sit at position 1 in each inline list, so the value is at 1 + 2 x 1 = 3, which is 11.
TEST(PrintSettings, ValueListsByMediaAndPaper) {
  MemoryTables t = MinimalTables();
  std::vector<int> rows = {0, 3, 8};
  for (int i = 0; i < 6; ++i) rows.insert(rows.end(), {0, 1, 0x2000, 0, 0, 0, 0, 0});
  t.Set(kModeRows, WordsOf(rows));
  // 10005 inline: media {1, 5}, papers {9, 11, 256}; value = 10 x paper
  // position + media position.
  t.Set(kModeValueList0, Words({-1, 2, 1, 5, 3, 9, 11, 256, 0, 1, 10, 11, 20, 21}));
  // 10006 built-in list 2: 11 media x 34 papers, value = index.
  std::vector<int> l2 = {2};
  // 374 values, each equal to its own index, so an expected value spells out the two positions: 5
  // + 11 x 5 means media position 5 and paper position 5.
  for (int i = 0; i < 11 * 34; ++i) l2.push_back(i);
  t.Set(kModeValueList1, WordsOf(l2));
  // The matrix has three media columns; every media goes through the direct table.
  t.Set(kDirectModesOther, Words({1, 7, -1, -1, -1, -1, -1, -1, 1}));
  const struct {
    int media, paper;
    // v0 comes from the inline list, v1 from the built-in one. The same paper may be known to only
    // one of them: 282 falls to the last position of the inline list but has its own place, 32, in
    // the built-in list.
    int v0, v1;
  } cases[] = {
      {1, 9, 0, 1 + 11 * 4},    // 10006: media 1 at 1, paper 9 at 4
      {5, 11, 11, 5 + 11 * 5},  // media 5 at position 5 of list 2, paper 11 at 5
      // An unknown paper takes the last position (256); an unknown media the
      // last media (18, position 10).
      {1, 43, 20, 1 + 11 * 33},
      {2, 9, 1, 2 + 11 * 4},   // media 2: 10005 last media (position 1); 10006 at 2
      {7, 282, 21, 10 + 11 * 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    JobRecordBytes j = ColourJob();
    j.Set(job::kMedia, c.media).Set(job::kPaperId, c.paper);
    PrintSettings s(j.Copy(), t);
    EXPECT_EQ(s.mode_value(0), c.v0);
    EXPECT_EQ(s.mode_value(1), c.v1);
    EXPECT_EQ(s.mode_value(2), -1);  // family 9 has no third value
  }
}

// A selector table holds a value count, that many destinations, a key count, the keys, and then
// one row of values for each key. Key 4 is the second key of the good table, so 20, 21 and 22 go
// to 5, 0 and 15. Unlike the tables above, a malformed selector stores nothing and throws nothing.
TEST(PrintSettings, SelectorTables) {
  // c = 3 values to destinations 5, 0, 15; keys 2 and 4.
  const std::vector<int> good = {3, 5, 0, 15, 2, 2, 4, 10, 11, 12, 20, 21, 22};
  const struct {
    const char* name;
    std::vector<int> words;
    int key;
    // An empty list means that all sixteen values stay at -1. RowsCut has one of the two values
    // for key 4, and even that one must not be stored.
    std::vector<std::pair<int, int>> stored;  // destination, value
  } cases[] = {
      {"SecondKey", good, 4, {{5, 20}, {0, 21}, {15, 22}}},
      {"FirstKey", good, 2, {{5, 10}, {0, 11}, {15, 12}}},
      {"KeyMissing", good, 3, {}},
      {"CountAboveCapacity", {17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2}, 2, {}},
      // A destination outside the sixteen values is skipped, the rest stored.
      {"DestinationOutside", {2, 16, 1, 1, 2, 30, 31}, 2, {{1, 31}}},
      {"NegativeDestination", {2, -1, 1, 1, 2, 30, 31}, 2, {{1, 31}}},
      {"RowsCut", {2, 0, 1, 2, 2, 4, 30, 31, 40}, 4, {}},
      {"KeysCut", {2, 0, 1, 5, 2}, 2, {}},
      {"Empty", {}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTables t;
    t.Set(kModeValueSelector, WordsOf(c.words));
    const ModelTable table(t, kModeValueSelector);
    // Sixteen values with a guard word on either side.
    int32_t storage[18];
    std::fill(std::begin(storage), std::end(storage), -1);
    // Destination 0 is storage[1]. A write to destination -1 or 16 would land in storage[0] or
    // storage[17], where the comparison below sees it.
    int32_t* values = storage + 1;
    ApplySelectorTable(table, c.key, values, 16);
    int32_t expected[18];
    std::fill(std::begin(expected), std::end(expected), -1);
    // The same shift by one guard word applies to the expected array.
    for (auto [d, v] : c.stored) expected[d + 1] = v;
    // Covers the guards too; the printed index is the destination, so -1 and 16 name the guard
    // words.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(storage[i], expected[i]) << i - 1;
  }
  // Capacity 2 (the DR values): destination 2 lies outside.
  MemoryTables t;
  // Two values for destinations 2 and 1 and a single key, 4. The count equals the capacity and is
  // accepted; 5 is skipped because its destination is out of range, and 7 goes to 1.
  t.Set(kDrSelector, Words({2, 2, 1, 1, 4, 5, 7}));
  // The third element is the guard: the call is told of two.
  int32_t dr[3] = {-1, -1, -1};
  ApplySelectorTable(ModelTable(t, kDrSelector), 4, dr, 2);
  EXPECT_EQ(dr[0], -1);
  EXPECT_EQ(dr[1], 7);
  EXPECT_EQ(dr[2], -1) << "written past the two values";
}

TEST(PrintSettings, TopSkipAndFeedStep) {
  MemoryTables t = MinimalTables();
  // A count, then pairs of a paper and its skip in 1/360 inch: 10 for paper 11 and 36 for paper 9.
  t.Set(kTopSkip, Words({2, 11, 10, 9, 36}));
  JobRecordBytes j = ColourJob();
  j.Set(job::kJobFlags, 1 << 16);
  {
    PrintSettings s(j.Copy(), t);
    EXPECT_EQ(s.top_skip_lines(), 72);  // 720 x 36 / 360
    EXPECT_EQ(s.feed_step(), -1);       // no 10013
  }
  t.Set(kFeedStep, Words({45}));
  // All three resolutions move to 360 together; 360 x 360 is the other listed pair, so the mode
  // lookup still succeeds.
  j.Set(job::kPaperId, 11).Set(job::kYRes, 360).Set(job::kYOut, 360).Set(job::kXOut, 360);
  {
    PrintSettings s(j.Copy(), t);
    EXPECT_EQ(s.top_skip_lines(), 10);  // 360 x 10 / 360
    EXPECT_EQ(s.feed_step(), 45);
  }
  j.Set(job::kPaperId, 43);
  // Paper 43 is not in the table, which means no skip rather than a refusal.
  EXPECT_EQ(PrintSettings(j.Copy(), t).top_skip_lines(), 0);
  // Without flag 16 no lines are skipped.
  j.Set(job::kJobFlags, 0).Set(job::kPaperId, 9);
  EXPECT_EQ(PrintSettings(j.Copy(), t).top_skip_lines(), 0);
  // A count beyond the table does not fit.
  t.Set(kTopSkip, Words({3, 11, 10, 9, 36}));
  // Three pairs are announced and two are there. Paper 43 matches neither, so the search cannot
  // stop before it reaches the end of the table; flag 16 is set again because the skip is not
  // looked up without it.
  j.Set(job::kJobFlags, 1 << 16).Set(job::kPaperId, 43);
  EXPECT_EQ(FailureOf(j, t), "Load Resource Exception");
}

TEST(PrintSettings, BitsAndTheRecordCopy) {
  const MemoryTables t = MinimalTables();
  JobRecordBytes j = ColourJob();
  // 0x5 sets option bits 0 and 2. 0x20013 sets flags 0, 1, 4 and 17, so flag 16 must read 0
  // although its neighbour is set.
  j.Set(job::kOptionBits, 0x5).Set(job::kJobFlags, 0x20013).Set(job::kPrintKind, 4);
  PrintSettings s(j.Copy(), t);
  EXPECT_EQ(s.o(0), 1);
  EXPECT_EQ(s.o(1), 0);
  EXPECT_EQ(s.o(2), 1);
  EXPECT_EQ(s.continuous(), 1);
  EXPECT_EQ(s.f(1), 1);
  EXPECT_EQ(s.alternate_area(), 1);
  EXPECT_EQ(s.f(17), 1);
  EXPECT_EQ(s.f(16), 0);
  EXPECT_EQ(s.plane_count(), 7);
  // Only the record's 92 bytes are copied; the word after them reads 0.
  uint8_t longer[96];
  // The four bytes after the record are filled with 0xEE, so copying them along would make the
  // read at offset 92 return 0xEEEEEEEE instead of 0.
  std::memcpy(longer, j.b, 92);
  std::memset(longer + 92, 0xEE, 4);
  EXPECT_EQ(JobBytes::Copy(longer).I32(92), 0);
  const struct {
    int kind, planes;
  } kinds[] = {{0, 1}, {1, 4}, {2, 3}, {3, 6}, {4, 7}};
  // The plane count does not follow the order of the print kinds: kind 1 has four planes and kind
  // 2 three. Kind 5 is refused, as the table of refusals shows.
  for (auto k : kinds) {
    j.Set(job::kPrintKind, k.kind);
    EXPECT_EQ(PrintSettings(j.Copy(), t).plane_count(), k.planes);
  }
}

// ---------------------------------------------------------------------------
// Family decisions.

struct Decision {
  // Filled by position, in the order in which FamilyDecision takes its arguments; swapping two
  // fields would still compile.
  int f, m, p, x, y, k, o0, o2;
  int32_t expected;
};

// Many rows differ from another in one input, which pins down what a family looks at. Family 12
// with media 0 changes from 5 to 1 between 359 and 360 lines, but gives 5 at 360 once o2 is set.
// Family 20 on paper 9 gives 6 for print kind 3, 1 for kind 0, and 6 again for kind 0 with o0.
// Families 0, 10 and 23 have no decision and give -1.
TEST(FamilyDecisions, FirstValue) {
  // (family, media, paper, X, Y, print kind, o0, o2) -> value; fallback is 3.
  const Decision cases[] = {
      {1, 3, 9, 720, 720, 3, 0, 0, 3},     {1, 4, 20, 720, 720, 3, 0, 0, 1},    {1, 0, 269, 720, 720, 3, 0, 0, 2},
      {1, 0, 9, 720, 720, 3, 0, 0, 1},     {2, 4, 1, 720, 720, 3, 0, 0, 3},     {2, 0, 5, 720, 720, 3, 0, 0, 1},
      {2, 1, 5, 720, 720, 3, 0, 0, 0},     {2, 0, 260, 720, 720, 3, 0, 0, 2},   {2, 0, 43, 720, 720, 3, 0, 0, 0},
      {3, 0, 28, 720, 720, 3, 0, 0, 2},    {3, 0, 9, 720, 720, 3, 0, 0, 0},     {4, 5, 27, 720, 720, 3, 0, 0, 3},
      {4, 0, 268, 720, 720, 3, 0, 0, 4},   {4, 0, 263, 720, 720, 3, 0, 0, 2},   {4, 5, 9, 720, 720, 3, 0, 0, 4},
      {4, 0, 9, 720, 720, 3, 0, 0, 0},     {5, 3, 9, 720, 720, 3, 0, 0, 3},     {5, 6, 20, 720, 720, 3, 0, 0, 4},
      {5, 0, 279, 720, 720, 3, 0, 0, 3},   {5, 0, 278, 720, 720, 3, 0, 0, 2},   {5, 0, 9, 720, 720, 3, 0, 0, 1},
      {7, 0, 278, 720, 720, 3, 0, 0, 2},   {6, 9, 31, 720, 720, 3, 0, 0, 2},    {6, 6, 292, 720, 720, 3, 0, 0, 2},
      {6, 5, 292, 720, 720, 3, 0, 0, 1},   {6, 6, 9, 720, 720, 3, 0, 0, 2},     {6, 5, 9, 720, 720, 3, 0, 0, 1},
      {8, 0, 269, 720, 720, 3, 0, 0, 2},   {8, 0, 9, 720, 720, 3, 0, 0, 0},     {9, 4, 9, 720, 720, 3, 0, 0, 3},
      {9, 6, 9, 720, 720, 3, 0, 0, 6},     {9, 23, 271, 720, 720, 3, 0, 0, 4},  {9, 23, 278, 720, 720, 3, 0, 0, 2},
      {9, 23, 9, 720, 720, 3, 0, 0, 3},    {9, 14, 9, 720, 180, 3, 0, 0, 5},    {9, 14, 9, 720, 720, 3, 0, 0, 1},
      {9, 5, 9, 720, 720, 3, 0, 0, 0},     {9, 0, 20, 720, 720, 3, 0, 0, 4},    {9, 0, 13, 720, 720, 3, 0, 0, 0},
      {9, 0, 275, 720, 720, 3, 0, 0, 4},   {9, 0, 263, 720, 720, 3, 0, 0, 2},   {9, 0, 272, 720, 720, 3, 0, 0, 0},
      {11, 23, 9, 720, 720, 3, 0, 0, 0},   {11, 0, 272, 720, 720, 3, 0, 0, 2},  {11, 0, 278, 720, 720, 3, 0, 0, 0},
      {11, 23, 271, 720, 720, 3, 0, 0, 4}, {11, 6, 9, 720, 720, 3, 0, 0, 6},    {12, 4, 9, 720, 720, 3, 0, 0, 3},
      {12, 6, 9, 720, 720, 3, 0, 0, 6},    {12, 0, 9, 720, 720, 3, 0, 0, 1},    {12, 0, 9, 720, 720, 3, 0, 1, 5},
      {12, 0, 1, 720, 180, 3, 0, 0, 5},    {12, 2, 9, 720, 720, 3, 0, 0, 1},    {12, 5, 1, 720, 720, 3, 0, 0, 6},
      {12, 23, 9, 720, 720, 3, 0, 0, 0},   {12, 0, 31, 720, 720, 3, 0, 0, 4},   {12, 0, 270, 720, 720, 3, 0, 0, 7},
      {12, 0, 43, 720, 720, 3, 0, 0, 0},   {12, 0, 9, 720, 360, 3, 0, 0, 1},    {12, 0, 1, 720, 359, 3, 0, 0, 5},
      {12, 0, 9, 720, 360, 3, 0, 1, 5},    {13, 3, 9, 720, 720, 3, 0, 0, 3},    {13, 23, 31, 720, 720, 3, 0, 0, 4},
      {13, 23, 263, 720, 720, 3, 0, 0, 2}, {13, 23, 9, 720, 720, 3, 0, 0, 6},   {13, 1, 9, 720, 180, 3, 0, 0, 5},
      {13, 2, 1, 720, 720, 3, 0, 0, 1},    {13, 5, 9, 720, 720, 3, 0, 0, 0},    {13, 0, 271, 720, 720, 3, 0, 0, 4},
      {13, 0, 278, 720, 720, 3, 0, 0, 2},  {13, 0, 43, 720, 720, 3, 0, 0, 0},   {14, 6, 9, 720, 720, 3, 0, 0, 6},
      {14, 23, 9, 720, 720, 3, 0, 0, 7},   {14, 0, 9, 720, 300, 3, 0, 0, 5},    {14, 14, 1, 720, 720, 3, 0, 0, 1},
      {14, 5, 9, 720, 720, 3, 0, 0, 0},    {14, 0, 277, 720, 720, 3, 0, 0, 4},  {14, 0, 260, 720, 720, 3, 0, 0, 0},
      {15, 0, 260, 720, 720, 3, 0, 0, 2},  {14, 0, 273, 720, 720, 3, 0, 0, 2},  {14, 0, 43, 720, 720, 3, 0, 0, 0},
      {16, 0, 9, 720, 180, 3, 0, 0, 1},    {16, 0, 9, 720, 720, 3, 0, 0, 0},    {16, 23, 1, 720, 720, 3, 0, 0, 2},
      {16, 2, 9, 720, 720, 3, 0, 0, 0},    {16, 5, 266, 720, 720, 3, 0, 0, 2},  {16, 0, 266, 720, 720, 3, 0, 0, 0},
      {16, 0, 31, 720, 720, 3, 0, 0, 4},   {16, 4, 263, 720, 720, 3, 0, 0, 7},  {16, 0, 260, 720, 720, 3, 0, 0, 3},
      {16, 0, 267, 720, 720, 3, 0, 0, 3},  {16, 0, 279, 720, 720, 3, 0, 0, 2},  {16, 0, 272, 720, 720, 3, 0, 0, 6},
      {16, 0, 276, 720, 720, 3, 0, 0, 5},  {16, 0, 43, 720, 720, 3, 0, 0, 0},   {17, 3, 9, 720, 720, 3, 0, 0, 3},
      {17, 0, 9, 360, 720, 3, 0, 0, 5},    {17, 0, 9, 720, 720, 3, 0, 0, 1},    {17, 14, 9, 720, 720, 3, 0, 0, 1},
      {17, 18, 1, 720, 720, 3, 0, 0, 6},   {17, 6, 9, 720, 720, 3, 0, 0, 0},    {17, 0, 274, 720, 720, 3, 0, 0, 4},
      {17, 0, 279, 720, 720, 3, 0, 0, 7},  {17, 23, 43, 720, 720, 3, 0, 0, 6},  {17, 0, 43, 720, 720, 3, 0, 0, 0},
      {18, 0, 9, 720, 360, 3, 0, 0, 1},    {18, 0, 9, 720, 720, 3, 0, 0, 6},    {18, 0, 5, 720, 720, 3, 0, 0, 0},
      {18, 18, 260, 720, 720, 3, 0, 0, 2}, {18, 6, 11, 720, 720, 3, 0, 0, 0},   {18, 4, 281, 720, 720, 3, 0, 0, 8},
      {18, 0, 284, 720, 720, 3, 0, 0, 3},  {18, 0, 264, 720, 720, 3, 0, 0, 3},  {18, 0, 269, 720, 720, 3, 0, 0, 2},
      {18, 0, 272, 720, 720, 3, 0, 0, 7},  {18, 0, 277, 720, 720, 3, 0, 0, 5},  {18, 0, 43, 720, 720, 3, 0, 0, 0},
      {22, 0, 284, 720, 720, 3, 0, 0, 2},  {22, 4, 263, 720, 720, 3, 0, 0, 8},  {19, 0, 268, 720, 360, 3, 0, 0, 1},
      {19, 0, 7, 720, 720, 3, 0, 0, 0},    {19, 15, 268, 720, 720, 3, 0, 0, 3}, {19, 2, 9, 720, 720, 3, 0, 0, 0},
      {19, 23, 13, 720, 720, 3, 0, 0, 2},  {19, 6, 1, 720, 720, 3, 0, 0, 0},    {19, 0, 271, 720, 720, 3, 0, 0, 4},
      {19, 4, 285, 720, 720, 3, 0, 0, 8},  {19, 0, 260, 720, 720, 3, 0, 0, 3},  {19, 0, 267, 720, 720, 3, 0, 0, 3},
      {19, 0, 278, 720, 720, 3, 0, 0, 2},  {19, 0, 43, 720, 720, 3, 0, 0, 0},   {20, 0, 9, 720, 720, 3, 0, 0, 6},
      {20, 0, 9, 720, 720, 0, 0, 0, 1},    {20, 0, 9, 720, 720, 0, 1, 0, 6},    {20, 0, 1, 720, 180, 3, 0, 0, 1},
      {20, 5, 9, 720, 720, 3, 0, 0, 2},    {20, 18, 9, 720, 720, 3, 0, 0, 0},   {20, 23, 7, 720, 720, 3, 0, 0, 2},
      {20, 0, 13, 720, 720, 3, 0, 0, 0},   {20, 0, 20, 720, 720, 3, 0, 0, 4},   {20, 4, 260, 720, 720, 3, 0, 0, 8},
      {20, 0, 263, 720, 720, 3, 0, 0, 3},  {20, 0, 278, 720, 720, 3, 0, 0, 3},  {20, 0, 279, 720, 720, 3, 0, 0, 2},
      {20, 0, 273, 720, 720, 3, 0, 0, 7},  {20, 0, 274, 720, 720, 3, 0, 0, 5},  {20, 0, 43, 720, 720, 3, 0, 0, 0},
      {21, 18, 9, 720, 720, 3, 0, 0, 7},   {21, 18, 266, 720, 720, 3, 0, 0, 7}, {21, 5, 5, 720, 720, 3, 0, 0, 2},
      {21, 0, 9, 720, 720, 3, 0, 0, 6},    {21, 4, 281, 720, 720, 3, 0, 0, 8},  {21, 18, 285, 720, 720, 3, 0, 0, 7},
      {21, 0, 260, 720, 720, 3, 0, 0, 3},  {21, 18, 284, 720, 720, 3, 0, 0, 7}, {21, 0, 284, 720, 720, 3, 0, 0, 3},
      {21, 18, 270, 720, 720, 3, 0, 0, 7}, {21, 0, 270, 720, 720, 3, 0, 0, 2},  {21, 0, 272, 720, 720, 3, 0, 0, 8},
      {21, 0, 276, 720, 720, 3, 0, 0, 5},  {21, 0, 43, 720, 720, 3, 0, 0, 0},   {10, 0, 9, 720, 720, 3, 0, 0, -1},
      {23, 0, 9, 720, 720, 3, 0, 0, -1},   {0, 0, 9, 720, 720, 3, 0, 0, -1},
  };
  for (const auto& c : cases) {
    // The trace shows family, media, paper and Y only; rows that differ in X, print kind or option
    // bits print the same trace.
    SCOPED_TRACE(testing::Hex(Words({c.f, c.m, c.p, c.y})));
    EXPECT_EQ(PrintSettings::FamilyDecision(c.f, c.m, c.p, c.x, c.y, c.k, c.o0, c.o2), c.expected);
  }
}

// The second value needs no print kind or resolution. Paper 260 gives 0 in family 14 and 1 in
// family 15, and for paper 43 the media decides: in family 14 media 5 gives 1 and media 0 gives 0.
// A family without a second value gives -1.
TEST(FamilyDecisions, SecondValue) {
  const struct {
    int f, m, p;
    int32_t expected;
  } cases[] = {
      {14, 0, 271, 2}, {14, 0, 260, 0}, {15, 0, 260, 1}, {14, 0, 279, 1}, {14, 5, 43, 1}, {14, 0, 43, 0},
      {18, 14, 263, 0}, {18, 0, 281, 1}, {18, 0, 275, 2}, {22, 18, 43, 1}, {18, 0, 43, 0}, {19, 0, 31, 2},
      {19, 0, 285, 1}, {19, 15, 268, 1}, {19, 0, 268, 0}, {19, 23, 43, 1}, {19, 0, 43, 0}, {9, 0, 9, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Hex(Words({c.f, c.m, c.p})));
    EXPECT_EQ(PrintSettings::SecondFamilyDecision(c.f, c.m, c.p), c.expected);
  }
}

// At 360 x 360 in family 102, o0 is looked at before w0: with w0 = 0 the value is 1 when o0 is
// set, while w0 = 15 without o0 gives 3. In family 101 at 1440 the border lies between 15, which
// gives 1, and 16, which gives 2.
TEST(FamilyDecisions, ThirdValue) {
  const struct {
    int f, x, y;
    // Must stay unsigned: as a signed 16-bit number 0xFFFF would be -1 and fall below 16.
    uint16_t w0;
    int o0;
    int32_t expected;
  } cases[] = {
      {100, 120, 120, 0, 0, 3},      {100, 180, 360, 0, 0, 3},   {100, 360, 360, 0, 1, 1},
      {100, 360, 360, 0, 0, 2},      {100, 720, 720, 0, 0, 0},   {101, 2880, 720, 0, 0, 3},
      {101, 1440, 720, 15, 0, 1},    {101, 1440, 720, 16, 0, 2}, {101, 1440, 720, 0xFFFF, 0, 2},
      {101, 720, 720, 0, 0, 0},      {102, 120, 360, 0, 0, 3},   {102, 360, 360, 0, 1, 1},
      {102, 360, 360, 15, 0, 3},     {102, 360, 360, 0x8000, 0, 2},  // unsigned: 0x8000 is not below 16
      {102, 720, 720, 0, 0, 0},      {9, 360, 360, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Hex(Words({c.f, c.x, c.y, c.w0})));
    EXPECT_EQ(PrintSettings::FamilyThirdValue(c.f, c.x, c.y, c.w0, c.o0), c.expected);
  }
}

TEST(FamilyDecisions, WithoutBitZeroOfTheRow) {
  // w2 bit 0 clear: bit 6 gives 1 for papers 20/27, 0 for 260/263/264, -1
  // otherwise; without bit 6 the value is 0.
  MemoryTables t = MinimalTables();
  const struct {
    int w2, paper;
    // The last case sets bit 0 and so goes through the family decision, where family 9 gives 4 for
    // paper 27; the same paper without that bit gives 1 or 0, depending on bit 6.
    int32_t expected;
  } cases[] = {{0x40, 27, 1}, {0x40, 264, 0}, {0x40, 9, -1}, {0, 27, 0}, {0x01, 27, 4}};
  for (const auto& c : cases) {
    std::vector<int> rows = {0, 3, 8};
    // All six rows get the same word 2, so the result depends on that word and the paper but not
    // on the mode. Setting the table again replaces the rows of the previous case.
    for (int i = 0; i < 6; ++i) rows.insert(rows.end(), {0, 1, c.w2, 0, 0, 0, 0, 0});
    t.Set(kModeRows, WordsOf(rows));
    JobRecordBytes j = ColourJob();
    j.Set(job::kPaperId, c.paper);
    EXPECT_EQ(PrintSettings(j.Copy(), t).mode_value(0), c.expected) << c.w2 << " " << c.paper;
  }
}

}  // namespace
}  // namespace brostain
