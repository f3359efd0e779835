// The drawing-object reader and the pen and brush cache: objects fetched by
// their file offset, realised once per change of selection, pattern brushes
// found inside their object, and the file read again after it grew.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "draw_fakes.h"
#include "replay_exception.h"
#include "samples.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;
using testing::RecordingRaster;
using testing::TempFolder;

// Joins a writer, a file on disk, a reader and a cache, so that a test can add objects, open them
// and see what the cache asks of a recording raster. Objects are added first and named by the
// offsets the writer returns; Open then saves the bytes and binds the cache to the new reader and
// raster. The reader tests skip the cache and check sizes, bounds and reopening directly. The last
// test swaps the recording raster for the real engine and looks at pixels.
struct Objects {
  TempFolder dir;
  sw::DrawObjectWriter writer;
  std::unique_ptr<DrawObjectReader> reader;
  RecordingRaster raster;
  DrawObjectCache cache;
  std::string path;
  void Open() {
    path = dir.Write("job.dof", writer.bytes());
    reader = std::make_unique<DrawObjectReader>(path.c_str());
    cache.Bind(reader.get(), &raster);
  }
};

TEST(ObjectCache, RealisesOnlyWhenTheSelectionChanges) {
  Objects o;
  const uint32_t pen_a = o.writer.AddPen(0, 1, 1, 0xA);
  const uint32_t pen_b = o.writer.AddPen(2, 1, 1, 0xB);
  const uint32_t brush_a = o.writer.AddBrush(0, 0xC);
  const uint32_t brush_b = o.writer.AddBrush(2, 0xD, 3, 0x0F000000);
  o.Open();
  EXPECT_EQ(o.cache.SelectedPen(), nullptr) << "nothing selected fetches nothing";
  EXPECT_EQ(o.cache.SelectedBrush(), nullptr);
  struct Step {
    uint32_t pen, brush;
    std::vector<std::string> realised_now;
  };
  // Each row gives the selection and the realisations it may cause. The cache holds one pen and
  // one brush: selecting no pen yields null but keeps pen b realised, so the last row realises no
  // pen, while brush c must be made again because brush d replaced it.
  const Step steps[] = {
      {pen_a, brush_a, {"pen a", "brush c"}},
      {pen_a, brush_a, {}},
      {pen_b, brush_a, {"pen b"}},
      {kNoObject, brush_b, {"brush d"}},
      {kNoObject, brush_b, {}},
      {pen_b, brush_a, {"brush c"}},  // the pen still holds b
  };
  // Marks where the previous step's entries end, so each step compares only the realisations it
  // added itself.
  size_t seen = 0;
  for (const Step& s : steps) {
    o.cache.SelectPen(s.pen);
    o.cache.SelectBrush(s.brush);
    const raster::PhysicalPen* pen = o.cache.SelectedPen();
    const raster::PhysicalBrush* brush = o.cache.SelectedBrush();
    EXPECT_EQ(pen != nullptr, s.pen != kNoObject);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(std::vector<std::string>(o.raster.realised.begin() + seen, o.raster.realised.end()), s.realised_now);
    seen = o.raster.realised.size();
  }
}

TEST(ObjectCache, PatternBrushIsFoundInsideItsObject) {
  Objects o;
  sw::BitmapHeader header;
  header.width = 8, header.height = 8, header.bytes_per_row = 2, header.planes = 1, header.bits_per_pixel = 1;
  std::vector<uint8_t> bits(16);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(0x30 + i);
  const uint32_t brush = o.writer.AddPatternBrush(header, bits);
  // The same pattern object cut short: two rows of bits are missing.
  std::vector<uint8_t> short_object(o.writer.bytes().begin() + brush + 4, o.writer.bytes().end() - 4);
  // The copy skipped the 4-byte count in front of the object and dropped the last 4 bytes, which
  // are two rows of 2 bytes. The header still promises 8 rows, so the bits no longer cover it.
  const uint32_t cut = o.writer.AddObject(short_object);
  const uint32_t tiny = o.writer.AddObject({3, 0, 0, 0});
  o.Open();
  o.cache.SelectBrush(brush);
  ASSERT_NE(o.cache.SelectedBrush(), nullptr);
  EXPECT_EQ(o.raster.last_pattern_header.width, 8);
  EXPECT_EQ(o.raster.last_pattern_header.height, 8);
  EXPECT_EQ(o.raster.last_pattern_header.bytes_per_row, 2);
  EXPECT_TRUE(o.raster.last_pattern_header.IsMonochrome());
  EXPECT_EQ(o.raster.last_pattern, bits);
  for (uint32_t bad : {cut, tiny}) {
    // Selecting only records the offset; the object is read and checked in SelectedBrush, which is
    // where the exception is expected.
    o.cache.SelectBrush(bad);
    EXPECT_THROW(o.cache.SelectedBrush(), rx::OutOfRange);
  }
}

TEST(ObjectCache, RefusedRealisationIsPmpError) {
  Objects o;
  const uint32_t pen = o.writer.AddPen(0, 1, 1, 0);
  o.Open();
  o.raster.realise_answer = 0;
  o.cache.SelectPen(pen);
  EXPECT_THROW(o.cache.SelectedPen(), rx::PmpError);
  // The pen is deliberately not selected again: the retry has to come from SelectedPen itself,
  // which must not have marked the selection as done after the refusal.
  o.raster.realise_answer = 0x8000;
  EXPECT_NE(o.cache.SelectedPen(), nullptr) << "a refusal realised nothing, so the next call tries again";
}

TEST(ObjectReader, FetchChecksItsArgumentsAndTheFile) {
  Objects o;
  const uint32_t pen = o.writer.AddPen(0, 1, 1, 0x123456);
  o.Open();
  DWORD n = 0;
  // With no buffer and a length of 0 the call reads just the 4-byte count, returns 4 and puts the
  // object's size in n.
  EXPECT_EQ(o.reader->FetchObject(pen, nullptr, 0, &n), 4u);
  EXPECT_EQ(n, 10u);
  uint8_t buffer[10];
  EXPECT_EQ(o.reader->FetchObject(pen, buffer, 10, &n), 10u);
  // The colour is stored low byte first from byte 6 of the object, so 0x123456 puts 0x56 there.
  EXPECT_EQ(buffer[6], 0x56);
  EXPECT_THROW(o.reader->FetchObject(pen, nullptr, 10, &n), rx::InvalidArg);
  EXPECT_THROW(o.reader->FetchObject(pen, buffer, 10, nullptr), rx::InvalidArg);
  // The object takes 4 + 10 bytes and ends the file at pen + 14; a count read at pen + 12 would
  // need bytes up to pen + 16.
  EXPECT_THROW(o.reader->FetchObject(pen + 12, nullptr, 0, &n), rx::FileReadError) << "count past the end";
  EXPECT_THROW(o.reader->FetchObject(pen, buffer, 11, &n), rx::FileReadError) << "more bytes than the file has";
}

TEST(ObjectReader, AnObjectLongerThanTheFileIsRefusedAtItsSize) {
  Objects o;
  const uint32_t pen = o.writer.AddPen(0, 1, 1, 0x123456);
  std::vector<uint8_t> bytes = o.writer.bytes();
  // The claimed size excludes the count word, hence the 4 in the exact fit; subtracting 3 claims
  // one byte too many. The last value guards the bounds sum: in 32 bits, 0xFFFFFFF0 + 4 plus an
  // offset of 12 or more wraps round to a small number that would seem to fit.
  for (const auto& [claimed, fits] : std::vector<std::pair<uint32_t, bool>>{
           {static_cast<uint32_t>(bytes.size() - pen - 4), true},  // exactly to the end
           {static_cast<uint32_t>(bytes.size() - pen - 3), false},
           {0xFFFFFFF0u, false}}) {
    // Only the count is overwritten. The file keeps its length, and a new reader is opened in each
    // turn.
    std::memcpy(bytes.data() + pen, &claimed, 4);
    const std::string path = o.dir.Write("damaged.dof", bytes);
    DrawObjectReader reader(path.c_str());
    DWORD n = 0;
    if (fits) {
      EXPECT_EQ(reader.FetchObject(pen, nullptr, 0, &n), 4u);
      EXPECT_EQ(n, claimed);
    } else {
      EXPECT_THROW(reader.FetchObject(pen, nullptr, 0, &n), rx::FileReadError) << claimed;
    }
  }
}

TEST(ObjectReader, OnlyDrawingObjectFilesAreOpened) {
  TempFolder dir;
  const std::string commands = dir.Write("s.dcf", sw::SampleDrawCommandFile());
  // An existing file of another type, a missing file and a null path each have their own
  // exception.
  EXPECT_THROW(DrawObjectReader(commands.c_str()), rx::OutOfRange);
  EXPECT_THROW(DrawObjectReader(dir.PathOf("missing.dof").c_str()), rx::InvalidHandle);
  EXPECT_THROW(DrawObjectReader(nullptr), rx::InvalidArg);
}

TEST(ObjectReader, ObjectsAppendedAreReadAfterReopen) {
  Objects o;
  o.writer.AddPen(0, 1, 1, 1);
  o.Open();
  const uint32_t added = o.writer.AddBrush(0, 0x77);
  sw::SaveFile(o.path, o.writer.bytes());
  DWORD n = 0;
  EXPECT_THROW(o.reader->FetchObject(added, nullptr, 0, &n), rx::FileReadError)
      << "the size was fixed when the file was opened";
  // Reopen works on the same reader object, so the cache's pointer to it stays valid and needs no
  // new Bind.
  o.reader->Reopen();
  EXPECT_EQ(o.reader->FetchObject(added, nullptr, 0, &n), 4u);
  o.cache.SelectBrush(added);
  ASSERT_NE(o.cache.SelectedBrush(), nullptr);
  EXPECT_EQ(o.cache.SelectedBrush()->colour, 0x77u);
}

// A block transfer with a solid brush, drawn by the real engine into a small
// 24-bit band through the cache.
TEST(ObjectCache, RealEngineDrawsWithTheRealisedBrush) {
  testing::Sheet s;
  const uint32_t brush = s.objects.AddBrush(0, 0x0000FF);  // red
  sw::PatBltCall blt;
  blt.x = 1, blt.y = 1, blt.width = 2, blt.height = 1, blt.brush = brush;
  s.commands.PatBlt(blt);
  s.Open();

  testing::RealBand band;
  ASSERT_NE(band.handle, nullptr);
  band.cache.Bind(s.reader.get(), band.pmp.get());
  band.Draw(*s.store, 0);
  for (int x = 0; x < testing::RealBand::kWidth; ++x) {
    SCOPED_TRACE(x);
    const uint8_t* p = band.Row(1) + 3 * x;
    // The transfer starts at column 1 and is 2 wide, so it covers columns 1 and 2. Red is 255 on
    // white paper and under the red brush alike, so the blue byte is what tells them apart.
    const bool inside = x == 1 || x == 2;
    EXPECT_EQ(p[0], inside ? 0 : 255);  // blue
    EXPECT_EQ(p[2], 255);               // red
  }
  EXPECT_EQ(band.pixels[0], 0xFF) << "row 0 untouched";
}

}  // namespace
}  // namespace tessaril
