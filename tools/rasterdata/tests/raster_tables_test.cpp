// The description reader: the words of every table, worked out by hand from
// small descriptions, and the refusals of malformed ones.
#include <gtest/gtest.h>

#include "raster_tables.h"

namespace {

using rasterdata::ResourceMap;

// Joins each low and high byte and narrows the pair to int16_t, so bytes 01 80 read back as -32767
// and not as 32769. A resource that was not built makes at() throw, which fails the test.
std::vector<int> WordsOf(const ResourceMap& m, int type, int id) {
  std::vector<int> w;
  const auto& b = m.at({type, id});
  for (size_t i = 0; i + 1 < b.size(); i += 2) w.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
  return w;
}

TEST(RasterTables, EveryTableLaidOutAsTheLibraryReadsIt) {
  // The colour mode 2 line comes before the grey mode 1 line, so the expected words also show that
  // modes are laid out by kind and number, not in the order given.
  const char* text =
      "family value=13\n"
      "feedstep value=-1\n"
      "topskip paper=9 value=36\n"
      "direct kind=grey media=* x=360 y=360 o0=* o1=1 bits=2 mode=2\n"
      "resolution x=360 y=360\n"
      "resolution x=720 y=720\n"
      "matrix columns=2\n"
      "matrixrow s=0 res=0 modes=1,2\n"
      "matrixrow s=0 res=1 modes=3,4\n"
      "matrixrow s=1 res=0 modes=5,6\n"
      "matrixrow s=1 res=1 modes=7,8\n"
      "matrixrow s=2 res=0 modes=9,10\n"
      "matrixrow s=2 res=1 modes=11,12\n"
      "mode kind=colour number=2 w0=0x10 w2=b0+b15 w3=b7 w4=-3\n"
      "mode kind=grey number=1 w1=7\n"
      "valuelist table=10006 list=inline media=0,2 papers=9,256 default=1 set=2/256:5\n"
      "selector table=10011 dest=1,0 key=4 values=5,7\n"
      "selector table=10011 dest=1,0 key=6 values=8,9\n"
      "setup A=1 B=2 C=3 D=4 E=5\n";
  ResourceMap m;
  std::string error;
  // An ASSERT, because the lookups below are pointless without a finished map; the reader's
  // message is printed with the failure.
  ASSERT_TRUE(rasterdata::BuildRasterTables(text, &m, &error)) << error;
  EXPECT_EQ(WordsOf(m, 3000, 10004), (std::vector<int>{13}));
  EXPECT_EQ(WordsOf(m, 3000, 10013), (std::vector<int>{-1}));
  EXPECT_EQ(WordsOf(m, 3000, 10012), (std::vector<int>{1, 9, 36}));
  EXPECT_EQ(WordsOf(m, 3000, 10007), (std::vector<int>{1, 7, -1, 360, 360, -1, 1, 2, 2}));
  // The only direct line is grey, and a kind without lines gets no resource at all, not an empty
  // table.
  EXPECT_EQ(m.count({3000, 10008}), 0u);
  EXPECT_EQ(WordsOf(m, 3000, 10003), (std::vector<int>{2, 360, 360, 720, 720}));
  // After the leading 0 come 2 rows (one per resolution line) and 2 columns, then the modes with s
  // outermost: 1 to 4 for s=0, 5 to 8 for s=1, 9 to 12 for s=2.
  EXPECT_EQ(WordsOf(m, 3000, 10001), (std::vector<int>{0, 2, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // G = 2 (the highest mode number), L = 8: grey rows 1-2, then colour rows 1-2.
  const std::vector<int> rows = {0, 2, 8,                          // t[0] unread, G, L
                                 0, 7, 0, 0, 0, 0, 0, 0,           // grey 1
                                 0, 0, 0, 0, 0, 0, 0, 0,           // grey 2
                                 0, 0, 0, 0, 0, 0, 0, 0,           // colour 1
                                 16, 0, -32767, 0x80, -3, 0, 0, 0};  // colour 2: w2 = 0x8001
  EXPECT_EQ(WordsOf(m, 3000, 10002), rows);
  // The -1 marks an inline list, followed by the counted media and papers. Values run media first:
  // media 2 and paper 256 both have position 1, so the 5 lands at 1 + 2 * 1 = 3, the fourth value.
  EXPECT_EQ(WordsOf(m, 3000, 10006), (std::vector<int>{-1, 2, 0, 2, 2, 9, 256, 1, 1, 1, 5}));
  // Two destinations (1, 0), two rows, both keys (4, 6), and only then the values of each row.
  EXPECT_EQ(WordsOf(m, 3000, 10011), (std::vector<int>{2, 1, 0, 2, 4, 6, 5, 7, 8, 9}));
  EXPECT_EQ(WordsOf(m, 2000, 2001), (std::vector<int>{5, 1, 2, 3, 4, 5}));
}

TEST(RasterTables, MalformedDescriptionsAreRefusedWithTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"familly value=1\n", "line 1: unknown record familly"},
      {"family value=x\nsetup A=0 B=0 C=0 D=0 E=0\n", "line 1: bad number for value"},
      {"family value=1\nmode kind=blue number=1\n", "line 2: kind must be grey or colour"},
      {"family value=1\nmode kind=grey number=0\n", "line 2: mode numbers start at 1"},
      {"family value=1\nmode kind=grey number=1 w9=1\n", "line 2: unknown key w9"},
      {"family value=1\nselector table=10011 dest=0,2 key=1 values=1,2\n", "line 2: destination outside the values"},
      {"family value=1\nvaluelist table=10005 list=0 default=0 set=99/9:1\n",
       "line 2: set names a media or paper outside the lists: 99/9:1"},
      {"family value=1\nmode kind=grey number=1 w2=b16\n", "line 2: bad bit list for w2"},
      {"family value=1\n", "line 0: no setup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ResourceMap m;
    std::string error;
    EXPECT_FALSE(rasterdata::BuildRasterTables(c.text, &m, &error));
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
