// The decoder over streams built by hand: commands stepped over, the dot
// records into planes, framing removed, malformed streams refused; a page
// written as PNG and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "printer_data.h"
#ifdef HAVE_PNG
#include <png.h>

#include "printer_data_png.h"
#endif

namespace rasterdecode {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes OpenAt(int x_dpi, int y_dpi, int ink_set, int options, int x_offset, int bpl, int length) {
  Bytes b = {'R', 'P'};
  for (int v : {x_dpi, y_dpi, ink_set, 0, options, x_offset, bpl, length, length, 3000})
    Put32(b, static_cast<uint32_t>(v));
  b.push_back(0xFF), b.push_back(0xFF);
  return b;
}

Bytes Open(int ink_set, int options, int x_offset, int bpl, int length) {
  return OpenAt(720, 720, ink_set, options, x_offset, bpl, length);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Lines(uint32_t first, uint32_t count, int planes, int bpl) {
  Bytes b = {'R', 'L'};
  Put32(b, first), Put32(b, count);
  b.push_back(static_cast<uint8_t>(planes)), b.push_back(1);
  b.insert(b.end(), static_cast<size_t>(count) * planes * bpl, 0x81);
  return b;
}

Bytes Blank(uint32_t first, uint32_t count) {
  Bytes b = {'R', 'B'};
  Put32(b, first), Put32(b, count);
  return b;
}

Bytes Final(uint32_t line) {
  Bytes b = {'R', 'F'};
  Put32(b, line);
  return b;
}

const Bytes kClose = {'R', 'C'};

// Printer commands of every shape the library writes.
const Bytes kCommands = Cat({{0x00, 0x00, 0x00, 0x1B, 0x01}, Bytes{'@', 'T', 'Z', 'R', ' ', '1', '2', '8', '4', '.', '4', 0x0A},
                             Bytes{'@', 'T', 'Z', 'R', ' ', ' ', ' ', ' ', ' ', 0x0A}, {0x1B, 0x40},
                             {0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1'},
                             {'P', 'M', 0x02, 0x00, 0x00, 0x00}, {'T', 'I', 0x08, 0x00, 0, 7, 0xEA, 1, 2, 3, 4, 5},
                             {0x1B, 0x00, 0x00, 0x00}, {0x1B, 0x28, 0x47, 0x01, 0x00, 0x01}, {0x1B, 0x55, 0x01},
                             {0x1B, 0x19, 0x31}, Bytes(24, 0)});

TEST(PrinterData, DotsOfOnePage) {
  // One ink, one bit, 2 bytes per line (16 dots) at x offset 8, 4 lines.
  Bytes lines = {'R', 'L'};
  Put32(lines, 1), Put32(lines, 2);
  lines.insert(lines.end(), {1, 1, 0x80, 0x01, 0xFF, 0x00});
  const Bytes stream = Cat({kCommands, Open(0, 0x40, 8, 2, 4), Blank(0, 1), lines, Blank(3, 1), Final(4), kClose,
                            {0x0C, 0x1B, 0x2B, 0x3C, 0x0A}});
  DecodedStream d;
  std::string error;
  ASSERT_TRUE(DecodePrinterData(stream, &d, &error)) << error;
  ASSERT_EQ(d.pages.size(), 1u);
  const DecodedPage& p = d.pages[0];
  EXPECT_EQ(p.width, 8 + 16);
  EXPECT_EQ(p.height, 4);
  EXPECT_EQ(p.planes, 1);
  // Line 1: dots 0 and 15 (0x80 0x01) at 8 + x; line 2: dots 0-7.
  for (int x = 0; x < 24; ++x) {
    EXPECT_EQ(p.DotAt(0, x, 1), (x == 8 || x == 23) ? 1 : 0) << x;
    EXPECT_EQ(p.DotAt(0, x, 2), (x >= 8 && x < 16) ? 1 : 0) << x;
    EXPECT_EQ(p.DotAt(0, x, 0), 0);
  }
  EXPECT_EQ(p.calls, (std::vector<std::string>{"open", "blank 0 1", "lines 1 2", "blank 3 1", "final 4", "close"}));
  EXPECT_TRUE(p.closed);
  EXPECT_GE(d.command_count, 8);
}

TEST(PrinterData, TwoBitDotsAndSixPlanes) {
  // Six inks, two bits (options 0x80): 1 byte per line = 4 dots per plane.
  Bytes lines = {'R', 'L'};
  Put32(lines, 0), Put32(lines, 1);
  lines.insert(lines.end(), {6, 2, 0x1B, 0xE4, 0, 0, 0, 0xFF});
  const Bytes stream = Cat({Open(3, 0xC0, 0, 1, 1), lines, Final(1), kClose});
  DecodedStream d;
  std::string error;
  ASSERT_TRUE(DecodePrinterData(stream, &d, &error)) << error;
  const DecodedPage& p = d.pages[0];
  // 0x1B = 00 01 10 11; 0xE4 = 11 10 01 00.
  EXPECT_EQ((std::vector<int>{p.DotAt(0, 0, 0), p.DotAt(0, 1, 0), p.DotAt(0, 2, 0), p.DotAt(0, 3, 0)}),
            (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ((std::vector<int>{p.DotAt(1, 0, 0), p.DotAt(1, 3, 0)}), (std::vector<int>{3, 0}));
  EXPECT_EQ(p.DotAt(5, 2, 0), 3);
}

TEST(PrinterData, FramingRemoved) {
  const Bytes data = Cat({Open(0, 0x40, 0, 1, 1), Final(1), kClose});
  // A control packet, the data as one full-style piece and a flushed tail.
  Bytes framed = {0x00, 0x00, 0x09, 0x00};
  framed.push_back(10), framed.push_back(0x00);
  framed.insert(framed.end(), data.begin(), data.begin() + 10);
  const uint16_t rest = static_cast<uint16_t>(data.size() - 10);
  framed.push_back(static_cast<uint8_t>(rest)), framed.push_back(static_cast<uint8_t>(0x80 | rest >> 8));
  framed.insert(framed.end(), data.begin() + 10, data.end());
  framed.insert(framed.end(), {0x00, 0x00, 0x0A, 0x00});
  Bytes unframed;
  std::vector<int> controls;
  std::string error;
  ASSERT_TRUE(Unframe(framed, &unframed, &controls, &error)) << error;
  EXPECT_EQ(unframed, data);
  EXPECT_EQ(controls, (std::vector<int>{9, 10}));
  framed.resize(framed.size() - 5);
  EXPECT_FALSE(Unframe(framed, &unframed, &controls, &error));
}

TEST(PrinterData, MalformedStreams) {
  Bytes lines_wrong_planes = {'R', 'L'};
  Put32(lines_wrong_planes, 0), Put32(lines_wrong_planes, 1);
  lines_wrong_planes.insert(lines_wrong_planes.end(), {4, 1, 0});
  const struct {
    const char* name;
    Bytes stream;
    const char* error;
  } cases[] = {
      {"UnknownCommand", {0x1B, 0x7A, 0x00}, "offset 0: unknown command ESC 122"},
      {"CutCommand", {0x1B, 0x28, 0x47, 0x05, 0x00, 0x01}, "offset 0: command runs past the end"},
      {"RemoteWithoutEnd", {0x1B, 0x28, 0x52, 0x08, 0x00, 0, 'R', 'E', 'M', 'O', 'T', 'E', '1', 'P', 'M', 2, 0, 0, 0},
       "offset 19: remote block without end"},
      {"StrayByte", {0x41}, "offset 0: unexpected byte 65"},
      {"LinesBeforeOpen", {'R', 'B', 0, 0, 0, 0, 1, 0, 0, 0}, "offset 0: engine record before the page's open record"},
      {"CutOpen", {'R', 'P', 0, 0}, "offset 0: cut open record"},
      {"LinesUnlikeThePage", Cat({Open(0, 0x40, 0, 1, 4), lines_wrong_planes}), "page 1, offset 44: lines record unlike its page"},
      {"OpenOutOfRange", Open(5, 0x40, 0, 1, 4), "page 1, offset 0: open record out of range"},
      {"NoResolution", OpenAt(0, 720, 0, 0x40, 0, 1, 4), "page 1, offset 0: open record out of range"},
      {"ResolutionPastTheFinest", OpenAt(720, 2881, 0, 0x40, 0, 1, 4), "page 1, offset 0: open record out of range"},
      // 8 M x 1 M dots a plane: refused before anything is allocated for it.
      {"PageOfGigabytes", Open(0, 0x40, 0, 1 << 20, 1 << 20),
       "page 1, offset 0: 8388608 x 1048576 dots at 720 x 720 dpi: larger than the printer's largest sheet (13 x 44 "
       "in)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedStream d;
    std::string error;
    EXPECT_FALSE(DecodePrinterData(c.stream, &d, &error));
    EXPECT_EQ(error, c.error);
  }
}

// A page's engine records as the library and the stand-in engine write them:
// one open record, lines and blank runs from line 0 in order and inside the
// page length, one final call at the page length, the close; no printer
// command inside the page. One ink, one byte (8 dots) a line, 4 lines: an
// open record is 44 bytes, a lines record of two lines 14, a blank record 10,
// a final record 6.
TEST(PrinterData, PagesInStrictOrder) {
  const Bytes open = Open(0, 0x40, 0, 1, 4);
  const struct {
    const char* name;
    Bytes stream;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"Lines", Cat({open, Lines(0, 2, 1, 1), Lines(2, 2, 1, 1), Final(4), kClose}), nullptr},
      {"BlankToTheEnd", Cat({open, Lines(0, 1, 1, 1), Blank(1, 3), Final(4), kClose}), nullptr},
      // Fewer lines than the page: the rest is fed blank by the final call.
      {"ShortPage", Cat({open, Lines(0, 2, 1, 1), Final(4), kClose}), nullptr},
      {"EmptyPage", Cat({open, Final(4), kClose}), nullptr},
      {"TwoPages", Cat({open, Blank(0, 4), Final(4), kClose, {0x0C, 0x1B, 0x40}, open, Final(4), kClose}), nullptr},
      {"RepeatedLines", Cat({open, Lines(0, 2, 1, 1), Lines(0, 2, 1, 1), Final(4), kClose}),
       "page 1, offset 58: lines out of order: line 2 expected"},
      {"LinesOutOfOrder", Cat({open, Lines(2, 2, 1, 1), Lines(0, 2, 1, 1), Final(4), kClose}),
       "page 1, offset 44: lines out of order: line 0 expected"},
      {"GapBeforeABlankRun", Cat({open, Lines(0, 2, 1, 1), Blank(3, 1), Final(4), kClose}),
       "page 1, offset 58: lines out of order: line 2 expected"},
      // A first line of 2^32 - 1 wrapped round to line 1 in 32 bits.
      {"FirstLineWrappingRound", Cat({open, Lines(0xFFFFFFFFu, 2, 1, 1)}),
       "page 1, offset 44: lines out of order: line 0 expected"},
      {"BlankRunPastThePage", Cat({open, Lines(0, 2, 1, 1), Blank(2, 3), Final(4), kClose}),
       "page 1, offset 58: lines past the page"},
      // 2 + (2^32 - 1) wraps round to 1 in 32 bits.
      {"BlankRunWrappingRound", Cat({open, Lines(0, 2, 1, 1), Blank(2, 0xFFFFFFFFu)}),
       "page 1, offset 58: lines past the page"},
      {"LinesPastThePage", Cat({open, Blank(0, 3), Lines(3, 2, 1, 1), Final(4), kClose}),
       "page 1, offset 54: lines past the page"},
      {"LinesAfterTheFinalCall", Cat({open, Blank(0, 2), Final(4), Blank(2, 2), kClose}),
       "page 1, offset 60: lines after the page's final call"},
      {"WrongLastLine", Cat({open, Blank(0, 4), Final(3), kClose}), "page 1, offset 54: final call not at the page length"},
      {"SecondFinalCall", Cat({open, Final(4), Final(4), kClose}), "page 1, offset 50: second final call"},
      {"CloseBeforeTheFinalCall", Cat({open, Blank(0, 4), kClose}), "page 1, offset 54: page closed before its final call"},
      {"PageNeverClosed", Cat({open, Blank(0, 4), Final(4)}), "page 1, offset 0: page never closed"},
      // The page-end commands follow a page the engine never closed.
      {"CommandsAfterAnOpenPage", Cat({open, Final(4), {0x0C, 0x1B, 0x40}}), "page 1, offset 0: page never closed"},
      // A close after them comes too late: the page was still open when the
      // printer commands went on.
      {"CommandsInsideThePage", Cat({open, Final(4), {0x0C}, kClose}), "page 1, offset 0: page never closed"},
      {"OpenInsideAPage", Cat({open, open, Final(4), kClose}), "page 1, offset 0: page never closed"},
      {"SecondPageNeverClosed", Cat({open, Final(4), kClose, {0x0C}, open}), "page 2, offset 53: page never closed"},
      {"LinesAfterTheClose", Cat({open, Final(4), kClose, Blank(0, 1)}),
       "after page 1, offset 52: engine record before the page's open record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedStream d;
    std::string error;
    EXPECT_EQ(DecodePrinterData(c.stream, &d, &error), c.error == nullptr) << error;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
  // A refused stream leaves the pages read so far, the last one unclosed.
  DecodedStream d;
  std::string error;
  ASSERT_FALSE(DecodePrinterData(Cat({open, Lines(0, 2, 1, 1), Final(4)}), &d, &error));
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_FALSE(d.pages[0].closed);
  EXPECT_EQ(d.pages[0].calls, (std::vector<std::string>{"open", "lines 0 2", "final 4"}));
  EXPECT_EQ(d.pages[0].DotAt(0, 0, 1), 1);  // 0x81: dots 0 and 7
  EXPECT_EQ(d.pages[0].DotAt(0, 1, 1), 0);
  EXPECT_EQ(d.pages[0].DotAt(0, 7, 1), 1);
}

// The budget is a page's: one ink, 1 byte a line, 8 dots a line; a budget of
// 80 dots is ten lines a page, however many pages the stream has.
TEST(PrinterData, DotBudgetOfAPage) {
  const Bytes page_at_the_budget = Cat({Open(0, 0x40, 0, 1, 10), Final(10), kClose});
  const struct {
    const char* name;
    Bytes stream;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"ThreePagesAtTheBudget", Cat({page_at_the_budget, page_at_the_budget, page_at_the_budget}), nullptr},
      {"ThirdPageOverTheBudget", Cat({page_at_the_budget, page_at_the_budget, Open(0, 0x40, 0, 1, 11)}),
       "page 3, offset 104: 88 dots: more than a page may hold (80)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedStream d;
    std::string error;
    EXPECT_EQ(DecodePrinterData(c.stream, &d, &error, 80), c.error == nullptr) << error;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
}

// The printer's largest sheet, 13 x 44 in, at the page's own resolution:
// 9360 x 31680 dots at 720 dpi, 18720 wide at 1440 dpi; a dot or a line
// more is a page no sheet holds, refused by that name (the x offset
// counts).
TEST(PrinterData, APageLargerThanThePrintersLargestSheetIsRefused) {
  const struct {
    const char* name;
    Bytes open;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"AsWideAsTheSheet", Open(0, 0x40, 0, 1170, 1), nullptr},
      {"ADotWider", Open(0, 0x40, 1, 1170, 1),
       "page 1, offset 0: 9361 x 1 dots at 720 x 720 dpi: larger than the printer's largest sheet (13 x 44 in)"},
      {"AsWideAtTwiceTheResolution", OpenAt(1440, 720, 0, 0x40, 0, 2340, 1), nullptr},
      {"ADotWiderThere", OpenAt(1440, 720, 0, 0x40, 0, 2341, 1),
       "page 1, offset 0: 18728 x 1 dots at 1440 x 720 dpi: larger than the printer's largest sheet (13 x 44 in)"},
      {"AsLongAsTheSheet", Open(0, 0x40, 0, 1, 31680), nullptr},
      {"ALineLonger", Open(0, 0x40, 0, 1, 31681),
       "page 1, offset 0: 8 x 31681 dots at 720 x 720 dpi: larger than the printer's largest sheet (13 x 44 in)"},
      // The length goes by the lines' resolution, not the dots'.
      {"ALineLongerBesideAFinerWidth", OpenAt(1440, 720, 0, 0x40, 0, 1, 31681),
       "page 1, offset 0: 8 x 31681 dots at 1440 x 720 dpi: larger than the printer's largest sheet (13 x 44 in)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int lines = static_cast<int>(c.open[30] | c.open[31] << 8 | c.open[32] << 16);
    DecodedStream d;
    std::string error;
    EXPECT_EQ(DecodePrinterData(Cat({c.open, Final(static_cast<uint32_t>(lines)), kClose}), &d, &error),
              c.error == nullptr)
        << error;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
}

// With a handler each page goes to it as soon as it is closed, numbered from
// 1, and is let go before the next is read; a stream that goes wrong later
// has handed on the pages before, and says at which page it went wrong. A
// handler's refusal stops the stream, told after its page.
TEST(PrinterData, EachPageIsHandedOnWhenItEnds) {
  const Bytes page = Cat({Open(0, 0x40, 0, 1, 4), Lines(0, 2, 1, 1), Final(4), kClose});
  std::vector<int> handed;
  const PageHandler take = [&](DecodedPage& p, int number, std::string*) {
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.DotAt(0, 7, 1), 1);
    handed.push_back(number);
    return true;
  };
  DecodedStream d;
  std::string error;
  ASSERT_TRUE(DecodePrinterData(Cat({page, page, page}), &d, &error, kMaxPageDots, take)) << error;
  EXPECT_EQ(handed, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(d.pages.empty()) << "every page let go";
  EXPECT_EQ(d.pages_opened, 3);

  handed.clear();
  DecodedStream broken;
  const Bytes cut_in_page_3 = Cat({page, page, Open(0, 0x40, 0, 1, 4), Lines(1, 2, 1, 1)});
  EXPECT_FALSE(DecodePrinterData(cut_in_page_3, &broken, &error, kMaxPageDots, take));
  EXPECT_EQ(handed, (std::vector<int>{1, 2})) << "the pages before were handed on";
  EXPECT_EQ(error, "page 3, offset " + std::to_string(2 * page.size() + 44) + ": lines out of order: line 0 expected");

  int calls = 0;
  const PageHandler refuse = [&](DecodedPage&, int number, std::string* why) {
    ++calls;
    *why = "cannot write page_" + std::to_string(number) + ".png";
    return number < 2;
  };
  DecodedStream refused;
  EXPECT_FALSE(DecodePrinterData(Cat({page, page, page}), &refused, &error, kMaxPageDots, refuse));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(error, "after page 2, offset " + std::to_string(2 * page.size() - 2) + ": cannot write page_2.png");
}

#ifdef HAVE_PNG
TEST(PrinterData, PageAsPng) {
  Bytes lines = {'R', 'L'};
  Put32(lines, 0), Put32(lines, 1);
  lines.insert(lines.end(), {1, 1, 0xF0});
  const Bytes stream = Cat({Open(0, 0x40, 0, 1, 2), lines, Blank(1, 1), Final(2), kClose});
  DecodedStream d;
  std::string error;
  ASSERT_TRUE(DecodePrinterData(stream, &d, &error)) << error;
  const std::string path = ::testing::TempDir() + "printer_data_page.png";
  ASSERT_TRUE(WritePagePng(path, d.pages[0]));
  // Read back: 8 x 2, black where the dots are, white elsewhere.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_FALSE(setjmp(png_jmpbuf(png)));
  png_init_io(png, f);
  png_read_info(png, info);
  EXPECT_EQ(png_get_image_width(png, info), 8u);
  EXPECT_EQ(png_get_image_height(png, info), 2u);
  std::vector<uint8_t> row(8 * 3);
  png_read_row(png, row.data(), nullptr);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[3 * 4], 255);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  std::remove(path.c_str());
}
#endif

}  // namespace
}  // namespace rasterdecode
