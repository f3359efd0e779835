// Drawing-command records written by the spool writer and read back by the
// record stream: tags, sizes, bounds, whole records and their coded parts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_command_writer.h"
#include "files_temp.h"
#include "little_endian.h"
#include "record_stream.h"
#include "record_table.h"
#include "replay_exception.h"
#include "run_decoder.h"
#include "samples.h"
#include "status.h"

namespace tessaril {
namespace {

using spoolwriter::DrawCommandWriter;
using spoolwriter::Points;
using spoolwriter::Rect16;
using testing::TempFolder;
namespace rx = ReplayException;
namespace sw = spoolwriter;

// Each line is width * 3 + tail bytes: the whole 24-bit pixels first, then tail bytes that make up
// no pixel. RunPixels(13, 7, 2, 12) gives 7 lines of 13 * 3 + 2 = 41 bytes, of which pixel runs
// restore the first 39.
sw::DibPixels RunPixels(uint32_t width, uint32_t height, uint32_t tail, uint32_t seed) {
  sw::DibPixels p;
  p.coding = sw::DibPixels::Coding::kRuns;
  p.lines = sw::PatternLines(width * 3 + tail, height, seed);
  return p;
}

// One record to write and what reading it back must give. The tag holds the type in its low byte
// and the sub-kind in its high byte, so 0x0903 is type 3, sub-kind 9. In the bounds, right and
// bottom lie one past the last point covered.
struct RoundTripCase {
  const char* name;
  // Appends the record to the writer and returns the offset at which it starts; the test derives
  // the expected sizes from these offsets.
  std::function<uint32_t(DrawCommandWriter&)> write;
  uint16_t tag;
  DrawRecordKind kind;
  RecordRect bounds;
};

// The order of the cases is the order of the records in the file, and a case is matched to its
// offset by index alone.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"block transfer with source",
                   [](DrawCommandWriter& w) {
                     sw::BitBltCall c;
                     // Bounds come from position plus size: -5 + 16 = 11 on the right and 30 + 6 =
                     // 36 at the bottom. The negative x checks that coordinates are read back as
                     // signed.
                     c.x = -5, c.y = 30, c.width = 16, c.height = 6;
                     // A line is 16 pixels * 3 bytes = 48 bytes, which the pattern lines below
                     // have to match.
                     c.bitmap = sw::BitmapHeader{0, 16, 6, 48, 1, 24};
                     c.pixels = sw::PatternLines(48, 6, 1);
                     return w.BitBlt(c);
                   },
                   0x0000, DrawRecordKind::kBitBlt, {-5, 30, 11, 36}});
  cases.push_back({"block transfer without source",
                   [](DrawCommandWriter& w) { return w.PatBlt(sw::PatBltCall{5, 6, 70, 80, 26}); }, 0x0100,
                   DrawRecordKind::kPatBlt, {5, 6, 75, 86}});
  // A state record draws nothing, so its expected bounds are the empty rectangle.
  cases.push_back({"select state", [](DrawCommandWriter& w) { return w.SetState(sw::RecordState{12, 26}); }, 0x0101,
                   DrawRecordKind::kSetState, {}});
  cases.push_back({"deselect", [](DrawCommandWriter& w) { return w.ClearState(); }, 0x0201,
                   DrawRecordKind::kClearState, {}});
  // Under type 1, sub-kinds 3 and 5 carry their own state and the others of the output range use
  // the selected one. The tag is built from the sub-kind: 3 << 8 | 1 is 0x0301.
  for (uint8_t sub : {3, 5}) {
    cases.push_back({"output with its own state",
                     [sub](DrawCommandWriter& w) {
                       return w.Output(sub, Rect16{10, -10, 200, 120}, sw::RecordState{}, 2,
                                       Points({10, 10, 190, 110}));
                     },
                     static_cast<uint16_t>(sub << 8 | 1), DrawRecordKind::kOutput, {10, -10, 200, 120}});
  }
  // 10 is the highest sub-kind of type 1 that is accepted (tag 0x0A01); 0x0B01 is among the
  // refused tags further down.
  for (uint8_t sub : {4, 6, 7, 8, 9, 10}) {
    cases.push_back({"output with the selected state",
                     [sub](DrawCommandWriter& w) {
                       return w.StateOutput(sub, Rect16{0, 1, 64, 65}, 3, Points({1, 2, 30, 40, 5, 6}));
                     },
                     static_cast<uint16_t>(sub << 8 | 1), DrawRecordKind::kStateOutput, {0, 1, 64, 65}});
  }
  // A single point still covers one unit each way: 7 to 8 across and -9 to -8 down.
  cases.push_back({"pixel", [](DrawCommandWriter& w) { return w.Pixel(7, -9, 13, 0x112233); }, 0x0002,
                   DrawRecordKind::kPixel, {7, -9, 8, -8}});
  // The two corners are sorted and both belong to the rectangle, hence the extra one on the far
  // sides: (40, 50) and (30, 20) become left 30, top 20, right 40 + 1 and bottom 50 + 1.
  cases.push_back({"pixel rectangle, corners in any order",
                   [](DrawCommandWriter& w) { return w.PixelRect(40, 50, 30, 20, 13, 0x445566); }, 0x0102,
                   DrawRecordKind::kPixelRect, {30, 20, 41, 51}});
  cases.push_back({"DIB without pixels",
                   [](DrawCommandWriter& w) {
                     sw::SetDIBitsCall c;
                     c.clip = Rect16{0, 0, 300, 301};
                     c.info = sw::DibInfo(4, 5, 24);
                     return w.SetDIBits(c);
                   },
                   0x0003, DrawRecordKind::kSetDIBits, {0, 0, 300, 301}});
  cases.push_back({"DIB with raw pixels, any sub-kind",
                   [](DrawCommandWriter& w) {
                     sw::SetDIBitsCall c;
                     // Type 3 takes any sub-kind, so 9 reads as the same kind of record as 0 and
                     // shows up in the high byte of the tag.
                     c.sub_kind = 9;
                     c.clip = Rect16{1, 2, 3, 4};
                     c.info = sw::DibInfo(4, 5, 24);
                     c.pixels.coding = sw::DibPixels::Coding::kRaw;
                     // 4 pixels of 3 bytes make 12 bytes a line, 5 lines in all. Raw pixels are
                     // stored as one plain block, so just the data of the lines is passed.
                     c.pixels.raw = sw::PatternLines(12, 5, 2).data;
                     return w.SetDIBits(c);
                   },
                   0x0903, DrawRecordKind::kSetDIBits, {1, 2, 3, 4}});
  cases.push_back({"DIB with pixel runs",
                   [](DrawCommandWriter& w) {
                     sw::SetDIBitsCall c;
                     c.clip = Rect16{-8, -8, 8, 8};
                     c.info = sw::DibInfo(3, 5, 24);
                     c.pixels = RunPixels(3, 5, 1, 3);
                     return w.SetDIBits(c);
                   },
                   0x0003, DrawRecordKind::kSetDIBits, {-8, -8, 8, 8}});
  cases.push_back({"stretched DIB",
                   [](DrawCommandWriter& w) {
                     sw::StretchDIBitsCall c;
                     // The bounds are the leading rectangle, 0, 0, 500, 400; the numbers after it
                     // have no part in them.
                     c.geometry = sw::StretchGeometry{Rect16{0, 0, 500, 400}, 10, 20, 80, 60, 0, 0, 8, 6};
                     c.info = sw::DibInfo(8, 6, 24);
                     c.pixels = RunPixels(8, 6, 0, 4);
                     return w.StretchDIBits(c);
                   },
                   0x0004, DrawRecordKind::kStretchDIBits, {0, 0, 500, 400}});
  cases.push_back({"stretched DIB of an earlier record",
                   [](DrawCommandWriter& w) {
                     // The 12 is the file offset of the record referred to, here the first one
                     // after the header. This round trip compares the record's own bytes and never
                     // follows the reference.
                     return w.StretchDIBitsRef(sw::StretchGeometry{Rect16{5, 6, 7, 8}}, 12);
                   },
                   0x0104, DrawRecordKind::kStretchDIBitsRef, {5, 6, 7, 8}});
  cases.push_back({"text with font and widths",
                   [](DrawCommandWriter& w) {
                     sw::ExtTextOutCall c;
                     c.clip = Rect16{0, 0, 400, 100};
                     // The opaque rectangle differs from the clip on purpose: the expected bounds
                     // are those of the clip.
                     c.opaque = Rect16{10, 10, 90, 30};
                     c.string = "Proof";
                     c.char_count = 5;
                     c.has_font = true;
                     c.font = sw::PatternLines(20, 8, 5);
                     c.widths = {7, 7, 8, 6, 5};
                     return w.Text(c);
                   },
                   0x0005, DrawRecordKind::kExtTextOut, {0, 0, 400, 100}});
  cases.push_back({"text without font or widths",
                   [](DrawCommandWriter& w) {
                     sw::ExtTextOutCall c;
                     c.sub_kind = 2;
                     c.clip = Rect16{0, 0, 50, 50};
                     c.string = "ab";
                     return w.Text(c);
                   },
                   0x0205, DrawRecordKind::kExtTextOut, {0, 0, 50, 50}});
  return cases;
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Puts the bytes into a file and opens the stream on it. The stream is closed first because a
  // test may call this repeatedly, and each call writes the same file name again.
  void Open(const std::vector<uint8_t>& bytes) {
    bytes_ = bytes;
    stream_.Close();
    const std::string path = folder_.Write("records.dcf", bytes);
    stream_.OpenForRead(path.c_str());
  }
  // Offsets of the records up to the end mark or the end of the file.
  std::vector<DWORD> Walk() {
    std::vector<DWORD> offsets;
    DWORD at = stream_.HeaderSize();
    // A size of 0 ends the loop. Each step relies on the size just read, so one wrong size would
    // put all later offsets off; a refused tag leaves the walk as an exception.
    while (DWORD size = stream_.RecordSize(at)) {
      offsets.push_back(at);
      at += size;
    }
    return offsets;
  }

  // Declared before the stream and therefore destroyed after it, since members go in reverse
  // order.
  TempFolder folder_;
  // The image of the whole file, header included, so a record's file offset is also its index
  // here.
  std::vector<uint8_t> bytes_;
  RecordStream stream_;
  // Shared by the reads of a test, so its capacity carries over from one record to the next.
  ByteBuffer buffer_;
};

TEST_F(RecordFileTest, EveryRecordKindRoundTrips) {
  const std::vector<RoundTripCase> cases = RoundTripCases();
  DrawCommandWriter w;
  std::vector<uint32_t> offsets;
  // All records go into one file, so a size that is wrong for one kind also shows in where the
  // next record is found.
  for (const RoundTripCase& c : cases) offsets.push_back(c.write(w));
  const uint32_t end = w.End();
  Open(w.bytes());

  EXPECT_EQ(Walk(), std::vector<DWORD>(offsets.begin(), offsets.end()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const RoundTripCase& c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.name << " (tag 0x" << std::hex << c.tag << ")");
    const DWORD at = offsets[i];
    // The expected size is the distance to the next record, or to the end mark for the last one.
    // It is thus taken from what was written and not from the reader under test.
    const DWORD size = (i + 1 < offsets.size() ? offsets[i + 1] : end) - at;
    EXPECT_EQ(stream_.ReadTag(at), c.tag);
    EXPECT_EQ(RecordReaderTable::KindOf(TagType(c.tag), TagSubKind(c.tag)), c.kind);
    EXPECT_EQ(stream_.RecordSize(at), size);
    EXPECT_EQ(stream_.RecordBounds(at), c.bounds);
    // An assertion and not an expectation, because the comparison below reads size bytes from the
    // buffer and must not run when fewer were delivered.
    ASSERT_EQ(stream_.ReadRecord(at, buffer_, 0), size);
    EXPECT_EQ(0, std::memcmp(buffer_.data(), &bytes_[at], size));
  }
  // The end mark can be asked about like a record, but it has size 0 and empty bounds and yields
  // no bytes, where a refused tag would throw.
  EXPECT_EQ(stream_.ReadTag(end), 0x00FF);
  EXPECT_EQ(stream_.RecordSize(end), 0u);
  EXPECT_EQ(stream_.RecordBounds(end), RecordRect{});
  EXPECT_EQ(stream_.ReadRecord(end, buffer_, 0), 0u);
}

// Finds the coded parts through the length fields in the raw bytes, decodes them and compares them
// with the source lines. The offsets are spelled out here so that the layout is checked
// independently of the reader.
TEST_F(RecordFileTest, CodedPartsDecodeToWhatWasWritten) {
  DrawCommandWriter w;
  sw::BitBltCall blt;
  blt.pixels = sw::PatternLines(37, 9, 11);
  const uint32_t blt_at = w.BitBlt(blt);
  sw::SetDIBitsCall dib;
  dib.info = sw::DibInfo(13, 7, 24);
  dib.pixels = RunPixels(13, 7, 2, 12);  // 41-byte lines: two tail bytes
  const uint32_t dib_at = w.SetDIBits(dib);
  sw::StretchDIBitsCall st;
  st.info = sw::DibInfo(30, 4, 24);
  st.pixels = RunPixels(30, 4, 0, 13);
  // Copy runs are switched off for this part and fill runs for the font below, so the streams are
  // coded under differing writer settings. The decoded lines have to come out the same either way.
  st.pixels.runs.copy_runs = false;
  const uint32_t st_at = w.StretchDIBits(st);
  sw::ExtTextOutCall text;
  text.string = "xyz";
  text.has_font = true;
  text.font = sw::PatternLines(9, 14, 14);
  text.runs.fill_runs = false;
  const uint32_t text_at = w.Text(text);
  Open(w.bytes());

  ByteBuffer decoded;
  // The assertions inside leave just this lambda, so a failure in one part does not keep the
  // following parts from being checked. The output buffer is shared between the calls.
  auto expect_part = [&](const char* name, DWORD at, size_t part_at, size_t part_size, RunCoding coding,
                         const sw::Lines& source) {
    SCOPED_TRACE(name);
    const DWORD size = stream_.ReadRecord(at, buffer_, 0);
    // The part must lie inside the record before the decoder is given a pointer into it, since its
    // place and size come from stored fields.
    ASSERT_LE(part_at + part_size, size);
    const CodedLines lines = DecodeCodedLines(coding, buffer_.data() + part_at, part_size, decoded);
    EXPECT_EQ(lines.bytes_per_line, source.bytes_per_line);
    EXPECT_EQ(lines.line_count, source.line_count);
    // The comparisons below run over the size of the source, so the decoded size has to equal it
    // first.
    ASSERT_EQ(lines.decoded_size, source.data.size());
    if (coding == RunCoding::kBytes) {
      EXPECT_EQ(0, std::memcmp(decoded.data(), source.data.data(), source.data.size()));
      return;
    }
    // Pixel runs leave the tail bytes of each line unwritten.
    const uint32_t pixel_bytes = source.bytes_per_line / 3 * 3;
    // Compared line by line because the tail bytes sit between the lines; one comparison over the
    // whole block would include them.
    for (uint32_t y = 0; y < source.line_count; ++y) {
      EXPECT_EQ(0, std::memcmp(decoded.data() + y * source.bytes_per_line,
                               source.data.data() + y * source.bytes_per_line, pixel_bytes))
          << "line " << y;
    }
  };
  expect_part("block transfer", blt_at, 62, LoadU32(&bytes_[blt_at + 40]), RunCoding::kBytes, blt.pixels);
  // The info block starts at 34 and its length stands at 26; the pixel part follows it, with its
  // length at 30. That length counts the two-byte flag, so the run stream starts 2 bytes later and
  // is 2 bytes shorter.
  const uint32_t dib_info = LoadU32(&bytes_[dib_at + 26]);
  const uint32_t dib_pixels = LoadU32(&bytes_[dib_at + 30]);
  EXPECT_EQ(LoadU16(&bytes_[dib_at + 34 + dib_info]), 1);  // the coded flag
  expect_part("DIB", dib_at, 34 + dib_info + 2, dib_pixels - 2, RunCoding::kPixels, dib.pixels.lines);
  // The same layout as the DIB above, moved by 16 bytes: lengths at 42 and 46, info block at 50.
  const uint32_t st_info = LoadU32(&bytes_[st_at + 42]);
  expect_part("stretched DIB", st_at, 50 + st_info + 2, LoadU32(&bytes_[st_at + 46]) - 2, RunCoding::kPixels,
              st.pixels.lines);
  // The string starts at 81 and the font follows it directly, so the font's place depends on the
  // stored string length.
  const uint32_t text_string = LoadU32(&bytes_[text_at + 67]);
  expect_part("font", text_at, 81 + text_string, LoadU32(&bytes_[text_at + 71]), RunCoding::kBytes, text.font);
}

TEST_F(RecordFileTest, HeaderOnlyFileHasNoRecords) {
  Open(sw::BlankDrawCommandFile());
  EXPECT_TRUE(Walk().empty());
  // The first record would start at 12, right after the header; the tag read there is the end tag.
  EXPECT_EQ(stream_.ReadTag(12), 0x00FF);
}

TEST_F(RecordFileTest, EndMarkInTheMiddleEndsTheRecords) {
  DrawCommandWriter w;
  const uint32_t first = w.Pixel(1, 2, 13, 0);
  // The type byte alone makes an end mark, so the tag 0x07FF ends the records just as 0x00FF does.
  w.End(7);  // any sub-kind
  w.Pixel(3, 4, 13, 0);
  // Type 6 is refused with an exception, so the walk below would throw if it went on past the
  // mark.
  w.Raw({0x06, 0x00});  // not even a valid record behind it
  Open(w.bytes());
  EXPECT_EQ(Walk(), std::vector<DWORD>{first});
}

TEST_F(RecordFileTest, DeselectIsTwoBytesAndTheNextRecordFollows) {
  DrawCommandWriter w;
  const uint32_t clear = w.ClearState();
  const uint32_t pixel = w.Pixel(5, 5, 13, 0);
  Open(w.bytes());
  EXPECT_EQ(stream_.RecordSize(clear), 2u);
  // The record is its tag and nothing more; any larger size would make the reader skip into the
  // pixel record.
  EXPECT_EQ(pixel, clear + 2);
  // No end mark was written here, so the walk stops at the end of the file.
  EXPECT_EQ(Walk(), (std::vector<DWORD>{clear, pixel}));
}

TEST_F(RecordFileTest, DibPixelParts) {
  DrawCommandWriter w;
  sw::SetDIBitsCall c;
  c.info = sw::DibInfo(4, 2, 24);
  const uint32_t none = w.SetDIBits(c);
  c.pixels.coding = sw::DibPixels::Coding::kRaw;
  // 32 bytes, where a 4 by 2 image of 24 bits needs 4 * 3 * 2 = 24. The record size must therefore
  // follow the stored length and not the image's dimensions.
  c.pixels.raw = std::vector<uint8_t>(32, 0x5A);
  const uint32_t raw = w.SetDIBits(c);
  Open(w.bytes());
  // 34 fixed bytes and the 40-byte info block. Without pixels the two-byte flag is absent too, and
  // the length at 30 is 0.
  EXPECT_EQ(stream_.RecordSize(none), 34u + 40u);
  EXPECT_EQ(LoadU32(&bytes_[none + 30]), 0u);
  EXPECT_EQ(stream_.RecordSize(raw), 34u + 40u + 2u + 32u);
  EXPECT_EQ(LoadU16(&bytes_[raw + 34 + 40]), 0);  // flag 0: P - 2 bytes as they stand
}

TEST_F(RecordFileTest, ReadingWithoutPixelsDropsThePixelPartOfDibRecordsOnly) {
  DrawCommandWriter w;
  sw::SetDIBitsCall dib;
  dib.info = sw::DibInfo(3, 5, 24);
  dib.pixels = RunPixels(3, 5, 1, 3);
  const uint32_t dib_at = w.SetDIBits(dib);
  sw::StretchDIBitsCall st;
  st.info = sw::DibInfo(8, 6, 24);
  st.pixels = RunPixels(8, 6, 0, 4);
  const uint32_t st_at = w.StretchDIBits(st);
  const uint32_t ref_at = w.StretchDIBitsRef(sw::StretchGeometry{}, st_at);
  sw::BitBltCall blt;
  blt.pixels = sw::PatternLines(8, 2, 1);
  const uint32_t blt_at = w.BitBlt(blt);
  Open(w.bytes());

  // The size returned is that of the shortened record, 74 bytes. Its pixel length is set to 0 in
  // the buffer, so the copy stays consistent in itself while the file keeps the real length.
  EXPECT_EQ(stream_.ReadRecord(dib_at, buffer_, kReadWithoutPixels), 34u + 40u);
  EXPECT_EQ(LoadU32(buffer_.data() + 30), 0u);
  EXPECT_EQ(0, std::memcmp(buffer_.data() + 34, &bytes_[dib_at + 34], 40));
  EXPECT_EQ(stream_.ReadRecord(st_at, buffer_, kReadWithoutPixels), 50u + 40u);
  EXPECT_EQ(LoadU32(buffer_.data() + 46), 0u);
  // The info length is kept, because the info block is still delivered.
  EXPECT_EQ(LoadU32(buffer_.data() + 42), 40u);
  // A reference has no pixels of its own and is read whole, as is the block transfer below, whose
  // pixels are not a DIB's.
  EXPECT_EQ(stream_.ReadRecord(ref_at, buffer_, kReadWithoutPixels), 46u);
  EXPECT_EQ(stream_.ReadRecord(blt_at, buffer_, kReadWithoutPixels), stream_.RecordSize(blt_at));
}

TEST_F(RecordFileTest, TheBufferGrowsToTheLargestRecordAndIsNeverShrunk) {
  DrawCommandWriter w;
  sw::SetDIBitsCall big;
  big.pixels.coding = sw::DibPixels::Coding::kRaw;
  big.pixels.raw = std::vector<uint8_t>(5000, 1);
  const uint32_t big_at = w.SetDIBits(big);
  const uint32_t small_at = w.Pixel(1, 1, 13, 0);
  Open(w.bytes());
  stream_.ReadRecord(big_at, buffer_, 0);
  const size_t capacity = buffer_.capacity();
  const uint8_t* block = buffer_.data();
  // At least the fixed part, the flag and the raw bytes: 34 + 2 + 5000 = 5036.
  EXPECT_GE(capacity, 34u + 2u + 5000u);
  EXPECT_EQ(stream_.ReadRecord(small_at, buffer_, 0), 12u);
  EXPECT_EQ(buffer_.capacity(), capacity);
  // The same address shows that the smaller read reused the block and did not allocate another.
  EXPECT_EQ(buffer_.data(), block);
}

TEST_F(RecordFileTest, OutputWithoutItsOwnClipMayTouchTheWholePlane) {
  DrawCommandWriter w;
  const uint32_t own = w.Output(5, sw::kNoRect, sw::RecordState{}, 1, Points({1, 1}));
  const uint32_t selected = w.StateOutput(4, sw::kNoRect, 1, Points({1, 1}));
  Open(w.bytes());
  // Its stored "none" rectangle is empty and would keep it out of every band.
  EXPECT_EQ(stream_.RecordBounds(own), (RecordRect{-32768, -32768, 32768, 32768}));
  // A selected-state output always has a clip: its bounds are as stored.
  EXPECT_EQ(stream_.RecordBounds(selected), (RecordRect{-32768, -32768, -32768, -32768}));
}

TEST_F(RecordFileTest, RefusedTypesAndSubKindsAreOutOfRange) {
  // Sub-kinds just outside the accepted ones of types 0, 1, 2 and 4, and then types that have no
  // reader. Types 3 and 5 are not listed because they take any sub-kind.
  const uint16_t refused[] = {0x0200, 0x0300, 0x0001, 0x0B01, 0xFF01, 0x0202, 0x0204, 0x0006, 0x0007, 0x00FE};
  for (uint16_t tag : refused) {
    SCOPED_TRACE(::testing::Message() << "tag 0x" << std::hex << tag);
    DrawCommandWriter w;
    // Enough zero bytes behind the tag that the refusal comes from the tag and not from a file
    // that ends too early.
    std::vector<uint8_t> record(100, 0);
    record[0] = static_cast<uint8_t>(tag);
    record[1] = static_cast<uint8_t>(tag >> 8);
    w.Raw(record);
    Open(w.bytes());
    EXPECT_THROW(stream_.RecordSize(12), rx::OutOfRange);
    // The status is recorded when the exception is made, so it is there even though the test
    // catches the exception itself.
    EXPECT_EQ(GetThreadStatus(), kStatusFailed);
    EXPECT_THROW(stream_.RecordBounds(12), rx::OutOfRange);
    EXPECT_THROW(stream_.ReadRecord(12, buffer_, 0), rx::OutOfRange);
    EXPECT_THROW(RecordReaderTable::KindOf(TagType(tag), TagSubKind(tag)), rx::OutOfRange);
  }
}

TEST(RecordReaderTable, ChoosesTheClassBySubKind) {
  struct Row {
    uint8_t type, sub;
    DrawRecordKind kind;
  };
  // The rows cover both ends of the sub-kind ranges; 200 and 255 show that types 3 and 5 do not
  // look at the sub-kind.
  const Row rows[] = {
      {0, 0, DrawRecordKind::kBitBlt},        {0, 1, DrawRecordKind::kPatBlt},
      {1, 1, DrawRecordKind::kSetState},      {1, 2, DrawRecordKind::kClearState},
      {1, 3, DrawRecordKind::kOutput},        {1, 5, DrawRecordKind::kOutput},
      {1, 4, DrawRecordKind::kStateOutput},   {1, 6, DrawRecordKind::kStateOutput},
      {1, 10, DrawRecordKind::kStateOutput},  {2, 0, DrawRecordKind::kPixel},
      {2, 1, DrawRecordKind::kPixelRect},     {3, 0, DrawRecordKind::kSetDIBits},
      {3, 200, DrawRecordKind::kSetDIBits},   {4, 0, DrawRecordKind::kStretchDIBits},
      {4, 1, DrawRecordKind::kStretchDIBitsRef}, {5, 0, DrawRecordKind::kExtTextOut},
      {5, 255, DrawRecordKind::kExtTextOut},
  };
  for (const Row& r : rows) {
    // Converted to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(::testing::Message() << int(r.type) << "/" << int(r.sub));
    // Factories is indexed by the type directly, so the rows must stay within types 0 to 5; KindOf
    // is the way in that refuses other types by exception.
    EXPECT_EQ(RecordReaderTable::Factories()[r.type](r.sub), r.kind);
  }
  // The end mark has no class of its own: whoever walks the records must recognise it before
  // asking for a kind.
  EXPECT_THROW(RecordReaderTable::KindOf(kRecordTypeEnd, 0), rx::OutOfRange);
}

}  // namespace
}  // namespace tessaril
