// Drawing records written by the spool writer, loaded through the record
// store and drawn into a recording raster engine: which call each kind makes
// and where every argument comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dib_helpers.h"
#include "draw_fakes.h"
#include "little_endian.h"
#include "replay_exception.h"
#include "samples.h"
#include "status.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;
using spoolwriter::Points;
using testing::Sheet;

// The two colours print as ff and ff00 in the expected lines, so a pen passed where the brush
// belongs shows up as a mismatch.
constexpr uint32_t kPenColour = 0x0000FF;
constexpr uint32_t kBrushColour = 0x00FF00;

// The ids that the object writer gave out, passed to each case so that its record can name them.
struct Objects {
  uint32_t pen, brush;
};

// One row of the table below: write must add exactly one record, kind is what the store must
// report for it, and call is the complete line the recorder must hold. The name becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
struct KindCase {
  const char* name;
  DrawRecordKind kind;
  std::function<void(Sheet&, const Objects&)> write;
  std::string call;
};

class DrawKinds : public ::testing::TestWithParam<KindCase> {};

// Writes one record, loads it and draws it by hand instead of through Sheet::Draw, because the
// kind has to be checked and a selection planted between loading and drawing.
TEST_P(DrawKinds, EachKindMakesItsCallWithItsFields) {
  const KindCase& c = GetParam();
  Sheet sheet;
  // The objects come first, since the record written next carries their ids.
  const Objects o{sheet.objects.AddPen(0, 1, 1, kPenColour), sheet.objects.AddBrush(0, kBrushColour)};
  c.write(sheet, o);
  sheet.Open();
  ASSERT_EQ(sheet.store->RecordCount(), 1u);
  sheet.store->LoadRecord(0);
  DrawRecordKind kind{};
  const void* data = sheet.store->GetRecord(0, &kind);
  EXPECT_EQ(kind, c.kind);
  // A selection made before (by a state record): the kinds that select their
  // own objects leave nothing selected afterwards, the others keep it.
  const uint32_t earlier = sheet.objects.AddPen(0, 1, 1, 0x777777);
  // The same id goes in as pen and as brush. It was added after Open wrote the object file, so it
  // serves only as a value to find again below; no expected line shows its colour 777777.
  sheet.cache.SelectPen(earlier);
  sheet.cache.SelectBrush(earlier);
  // The band's clip. A record's own clip is cut to it, which is why some expected clips differ
  // from the written ones, and a record without a clip gets it whole.
  sheet.drawer->Draw(kind, data, RECT{0, 0, 500, 400});
  sheet.store->UnloadRecord(0);
  ASSERT_EQ(sheet.raster.calls.size(), 1u);
  EXPECT_EQ(sheet.raster.calls[0], c.call);
  // A new kind that selects its own pen or brush has to join this list, or the checks below would
  // expect the earlier selection to survive it.
  const bool selects = c.kind == DrawRecordKind::kBitBlt || c.kind == DrawRecordKind::kPatBlt ||
                       c.kind == DrawRecordKind::kOutput || c.kind == DrawRecordKind::kStretchDIBits ||
                       c.kind == DrawRecordKind::kStretchDIBitsRef;
  EXPECT_EQ(sheet.cache.selected_pen(), selects ? kNoObject : earlier);
  EXPECT_EQ(sheet.cache.selected_brush(), selects ? kNoObject : earlier);
}

// Filler of n equal bytes for tests that look at the length and not the picture. The stored length
// is what counts: 4 x 5 pixels at 24 bits fill 12 * 5 = 60 bytes, yet a record written with 80
// shows 80B.
sw::DibPixels RawPixels(size_t n) {
  sw::DibPixels p;
  p.coding = sw::DibPixels::Coding::kRaw;
  p.raw.assign(n, 0x5A);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Records, DrawKinds,
    ::testing::Values(
        KindCase{"BitBlt", DrawRecordKind::kBitBlt,
                 [](Sheet& s, const Objects& o) {
                   // Sixteen one-bit pixels fill 2 bytes a row, so two rows give the 4B of the
                   // expected line, and the /1 is the depth the record has without setting it.
                   sw::BitBltCall c;
                   c.x = 10, c.y = 20, c.width = 16, c.height = 2, c.src_x = 1, c.src_y = 0;
                   c.brush = o.brush;
                   c.rop3 = 0x00CC0020;
                   c.background = 0x112233, c.text = 0x445566;
                   c.bitmap.width = 16, c.bitmap.height = 2, c.bitmap.bytes_per_row = 2;
                   c.pixels = sw::Lines{2, 2, {0xF0, 0x0F, 0xAA, 0x55}, {}};
                   s.commands.BitBlt(c);
                 },
                 "BitBlt(10,20 src 16x2/1 4B at 1,0 16x2 rop cc0020 brush ff00 rop2=0 bk=0 bg=112233 fg=445566 "
                 "clip 0,0,500,400)"},
        KindCase{"PatBlt", DrawRecordKind::kPatBlt,
                 [](Sheet& s, const Objects& o) {
                   // A pattern fill goes out as a BitBlt without a source. The rop and both
                   // colours are not set here, so the line also pins their defaults: f00021,
                   // ffffff and 0.
                   sw::PatBltCall c;
                   c.x = 5, c.y = 6, c.width = 7, c.height = 8, c.brush = o.brush;
                   s.commands.PatBlt(c);
                 },
                 "BitBlt(5,6 src none at 0,0 7x8 rop f00021 brush ff00 rop2=0 bk=0 bg=ffffff fg=0 clip 0,0,500,400)"},
        KindCase{"OutputOwnState", DrawRecordKind::kOutput,
                 [](Sheet& s, const Objects& o) {
                   // The written clip reaches to 600 and the band's to 500, so the call gets
                   // 100,100,500,200. Four coordinates make two points, 8 bytes.
                   sw::RecordState st;
                   st.pen = o.pen, st.brush = o.brush, st.rop2 = 7, st.background_mode = 2;
                   s.commands.Output(5, sw::Rect16{100, 100, 600, 200}, st, 2, Points({1, 2, 3, 4}));
                 },
                 "Output(5 n=2 8B pen ff brush ff00 rop2=7 bk=2 bg=ffffff fg=0 clip 100,100,500,200)"},
        KindCase{"OutputWithoutClip", DrawRecordKind::kOutput,
                 [](Sheet& s, const Objects& o) {
                   // The style is translated on its way to the engine: 3 is written and 4 arrives,
                   // while the 5 of the case above stays 5. With no clip of its own the record
                   // gets the band's, and the unset brush shows as "-".
                   sw::RecordState st;
                   st.pen = o.pen;
                   s.commands.Output(3, sw::kNoRect, st, 1, Points({1, 2}));
                 },
                 "Output(4 n=1 4B pen ff brush - rop2=13 bk=1 bg=ffffff fg=0 clip 0,0,500,400)"},
        KindCase{"Pixel", DrawRecordKind::kPixel,
                 [](Sheet& s, const Objects&) { s.commands.Pixel(3, 4, 7, 0x123456); },
                 "Pixel(3,4 123456 rop2=7 bk=0 bg=0 fg=0 clip 0,0,500,400)"},
        KindCase{"PixelRect", DrawRecordKind::kPixelRect,
                 [](Sheet& s, const Objects&) { s.commands.PixelRect(9, 8, 1, 2, 13, 0xABCDEF); },
                 "PixelRect(9,8,1,2 abcdef rop2=13 bk=0 bg=0 fg=0 clip 0,0,500,400)"},
        KindCase{"SetDIBits", DrawRecordKind::kSetDIBits,
                 [](Sheet& s, const Objects&) {
                   // This clip lies inside the band's and so passes unchanged. The 40B of info is
                   // a bare bitmap header, as a 24-bit image needs no colour table.
                   sw::SetDIBitsCall c;
                   c.clip = {0, 0, 50, 60}, c.x = 2, c.y = 3, c.first_scan = 1, c.scan_count = 4;
                   c.info = sw::DibInfo(4, 5, 24);
                   c.pixels = RawPixels(80);
                   s.commands.SetDIBits(c);
                 },
                 "SetDIBits(2,3 scans 1+4 clip 0,0,50,60 rop2=0 bk=0 bg=ffffff fg=0 bits 80B info 40B)"},
        KindCase{"StretchDIBits", DrawRecordKind::kStretchDIBits,
                 [](Sheet& s, const Objects& o) {
                   sw::StretchDIBitsCall c;
                   // Starts above and left of the band, so the cut moves only the left and top
                   // edges: -10,-10,300,300 becomes 0,0,300,300.
                   c.geometry.clip = {-10, -10, 300, 300};
                   c.geometry.dst_x = 1, c.geometry.dst_y = 2, c.geometry.dst_width = 40, c.geometry.dst_height = 50;
                   c.geometry.src_x = 0, c.geometry.src_y = 0, c.geometry.src_width = 4, c.geometry.src_height = 5;
                   c.geometry.brush = o.brush;
                   c.info = sw::DibInfo(4, 5, 24);
                   c.pixels = RawPixels(80);
                   s.commands.StretchDIBits(c);
                 },
                 "Stretch(1,2 40x50 from 0,0 4x5 bits 80B info 40B rop cc0020 brush ff00 rop2=0 bk=0 bg=ffffff "
                 "fg=0 clip 0,0,300,300)"},
        KindCase{"TextWithoutOpaqueOrWidths", DrawRecordKind::kExtTextOut,
                 [](Sheet& s, const Objects&) {
                   sw::ExtTextOutCall c;
                   c.clip = {0, 0, 100, 100}, c.x = 7, c.y = 9, c.char_count = 2, c.options = 4;
                   // The second spacing value arrives as break_extra and the sixth as char_extra,
                   // which the recorder prints the other way round, as extra=5/3.
                   c.background_mode = 2, c.spacing = {0, 3, 0, 0, 0, 5};
                   c.transform[0] = 42;
                   c.string = "Hi";
                   s.commands.Text(c);
                 },
                 "Text(7,9 clip 0,0,100,100 'Hi' n=2 font none@0 rop2=0 bk=2 bg=ffffff fg=0 extra=5/3 tf 42 widths "
                 "none opaque none opt 4)"},
        KindCase{"TextWithFontOpaqueAndWidths", DrawRecordKind::kExtTextOut,
                 [](Sheet& s, const Objects&) {
                   sw::ExtTextOutCall c;
                   c.clip = {0, 0, 100, 100}, c.opaque = {1, 2, 3, 4}, c.char_count = 1;
                   c.string = "A";
                   c.has_font = true;
                   // Four lines of 6 bytes give the 24B of the expected line; the @12 after it is
                   // the font offset set next. The single width takes 2 bytes.
                   c.font = sw::PatternLines(6, 4, 3);
                   c.font_offset = 12;
                   c.widths = {8};
                   s.commands.Text(c);
                 },
                 "Text(0,0 clip 0,0,100,100 'A' n=1 font 24B@12 rop2=0 bk=1 bg=ffffff fg=0 tf 0 widths 2B opaque "
                 "1,2,3,4 opt 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Seven records share one drawer, and the state left by one is what the next draws with, so their
// order is the test. Setting and clearing the state make no engine call, which leaves four calls:
// the three outputs and the fill between the first two.
TEST(DrawState, SetStateCarriesPenBrushAndModeIntoStateOutput) {
  Sheet s;
  const uint32_t pen = s.objects.AddPen(0, 1, 1, kPenColour);
  const uint32_t brush = s.objects.AddBrush(0, kBrushColour);
  sw::RecordState st;
  st.pen = pen, st.brush = brush, st.rop2 = 7, st.background_mode = 2, st.background = 0x10, st.text = 0x20;
  s.commands.SetState(st);
  s.commands.StateOutput(4, sw::Rect16{0, 0, 50, 50}, 1, Points({1, 1}));
  sw::PatBltCall blt;
  blt.width = blt.height = 1;
  s.commands.PatBlt(blt);  // deselects pen and brush, keeps the mode
  s.commands.StateOutput(6, sw::Rect16{0, 0, 50, 50}, 1, Points({1, 1}));
  s.commands.SetState(st);
  s.commands.ClearState();  // deselects, keeps the mode
  s.commands.StateOutput(7, sw::Rect16{600, 0, 700, 50}, 1, Points({1, 1}));
  s.Open();
  s.DrawAll(RECT{0, 0, 500, 400});
  ASSERT_EQ(s.raster.calls.size(), 4u);
  // Outputs that use the carried state arrive with other style numbers than those written: 4
  // becomes 104, 6 becomes 105 and 7 becomes 205. The call at index 1 is the fill and is not
  // compared here.
  EXPECT_EQ(s.raster.calls[0], "Output(104 n=1 4B pen ff brush ff00 rop2=7 bk=2 bg=10 fg=20 clip 0,0,50,50)");
  EXPECT_EQ(s.raster.calls[2], "Output(105 n=1 4B pen - brush - rop2=7 bk=2 bg=10 fg=20 clip 0,0,50,50)");
  // A clip that misses the band's clip becomes all zero.
  EXPECT_EQ(s.raster.calls[3], "Output(205 n=1 4B pen - brush - rop2=7 bk=2 bg=10 fg=20 clip 0,0,0,0)");
  // The pen and brush were realised once each, though selected twice.
  EXPECT_EQ(s.raster.realised, (std::vector<std::string>{"pen ff", "brush ff00"}));
}

// One failure policy: a call the engine refuses answers 0 (Output: 0 in its
// low half), and every kind that tests its call raises PmpError for it.
TEST(DrawState, RefusalsTheKindTestsThrowPmpError) {
  // One record, the answer the engine gives to its call, and whether drawing must throw.
  struct Refusal {
    const char* name;
    std::function<void(sw::DrawCommandWriter&)> write;
    uint32_t answer;
    bool throws;
  };
  // The answers sit at the edges of each test. 0x10000 is nonzero but its low 16 bits are 0, so
  // Output counts it as refused; 0x80000000 would be negative as a signed number and still counts
  // as done for text. SetDIBits gets a 0 and must not throw.
  const Refusal cases[] = {
      {"BitBlt refused", [](auto& w) { w.PatBlt({}); }, 0, true},
      {"BitBlt done", [](auto& w) { w.PatBlt({}); }, 1, false},
      {"Output refused: low half 0", [](auto& w) { w.Output(3, sw::kNoRect, {}, 0, {}); }, 0x10000, true},
      {"Output done", [](auto& w) { w.Output(3, sw::kNoRect, {}, 0, {}); }, 1, false},
      {"Pixel refused", [](auto& w) { w.Pixel(0, 0, 13, 0); }, 0, true},
      {"Pixel done", [](auto& w) { w.Pixel(0, 0, 13, 0); }, 1, false},
      {"PixelRect refused", [](auto& w) { w.PixelRect(0, 0, 2, 2, 13, 0); }, 0, true},
      {"PixelRect done", [](auto& w) { w.PixelRect(0, 0, 2, 2, 13, 0); }, 1, false},
      {"Text refused", [](auto& w) { w.Text({}); }, 0, true},
      {"Text done", [](auto& w) { w.Text({}); }, 0x80000000, false},
      {"SetDIBits is not checked", [](auto& w) { w.SetDIBits({}); }, 0, false},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    c.write(s.commands);
    s.Open();
    s.raster.answer = c.answer;
    if (c.throws) {
      EXPECT_THROW(s.Draw(0), rx::PmpError);
    } else {
      EXPECT_NO_THROW(s.Draw(0));
    }
    // Holds for the throwing cases as well, so the error comes from the answer and not from a
    // check made before the call.
    EXPECT_EQ(s.raster.calls.size(), 1u) << "the call was made";
    // Sheet::Draw unloads before it passes the exception on, so a refused record must not stay
    // loaded either.
    EXPECT_FALSE(s.store->IsLoaded(0));
  }
}

// Through the real engine: the engine answers 0 after drawing a pixel and
// for a handle it refuses; only the refusal raises PmpError.
TEST(DrawState, PixelsThroughTheEngineFailOnlyWhenRefused) {
  // Four rows of four 3-byte pixels, 48 bytes, all white. A row is 12 bytes, already a multiple of
  // 4, so there is no padding to count in the offset checked below.
  std::vector<uint8_t> band(4 * 3 * 4, 0xFF);
  const raster::SurfaceFormat format{raster::kFormatFixed, 24, 600, 4, 4, 600};
  const RECT rect{0, 0, 4, 4};
  raster::PmpHandle* handle = raster::PmpCreate(&format, &rect, raster::BandBuffer{band.data(), band.size()});
  ASSERT_NE(handle, nullptr);
  // Borrows the valid handle's surface, so the first field is all that differs and a refusal must
  // come from it. Only the real handle is deleted at the end.
  raster::PmpHandle wrong_magic{0x1234, handle->surface};
  const struct {
    const char* name;
    raster::PmpHandle* handle;
    bool throws;
  } handles[] = {{"valid", handle, false}, {"null", nullptr, true}, {"wrong magic", &wrong_magic, true}};
  for (const auto& h : handles) {
    for (bool rect_call : {false, true}) {
      SCOPED_TRACE(::testing::Message() << h.name << (rect_call ? " PixelRect" : " Pixel"));
      Sheet s;
      if (rect_call)
        s.commands.PixelRect(1, 1, 2, 2, 13, 0x000000);
      else
        s.commands.Pixel(1, 1, 13, 0x000000);
      s.Open();
      // Open built the drawer on the recording raster; replacing it sends the record to the real
      // engine through the handle under test.
      PmpRasterCalls calls(h.handle);
      s.drawer = std::make_unique<RecordDrawer>(calls, s.cache);
      if (h.throws) {
        EXPECT_THROW(s.Draw(0), rx::PmpError);
      } else {
        EXPECT_NO_THROW(s.Draw(0));
        // Row 1, column 1: (1 * 4 + 1) * 3 = 15, the first byte of that pixel.
        EXPECT_EQ(band[(1 * 4 + 1) * 3], 0) << "drawn black";
      }
    }
  }
  raster::PmpDelete(handle);
}

// ---- images ---------------------------------------------------------------

std::vector<uint8_t> BitfieldInfo16() {
  // Offset 16 of a bitmap header is the compression field. With bit fields the three colour masks
  // follow the header in the order red, green, blue, 4 bytes each.
  std::vector<uint8_t> info = sw::DibInfo(2, 1, 16);
  StoreU32(info.data() + 16, kDibBitfields);
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) {  // 5-6-5
    uint8_t b[4];
    StoreU32(b, m);
    info.insert(info.end(), b, b + 4);
  }
  return info;
}

// Loads one record twice from the same store, first as stored and then converted, and reads both
// results from the record's own info and pixels.
TEST(DrawImages, ConversionFlagTurnsImagesInto24Bits) {
  // A 2 x 1 image of 16-bit 5-6-5 pixels: pure red and pure blue.
  Sheet s;
  sw::StretchDIBitsCall c;
  c.geometry.clip = {0, 0, 10, 10};
  c.info = BitfieldInfo16();
  c.pixels.coding = sw::DibPixels::Coding::kRaw;
  // Little-endian pairs: 00 F8 is 0xF800, all five red bits, and 1F 00 is 0x001F, all five blue
  // bits.
  c.pixels.raw = {0x00, 0xF8, 0x1F, 0x00};
  s.commands.StretchDIBits(c);
  s.Open();
  for (bool convert : {false, true}) {
    SCOPED_TRACE(convert);
    // The flag acts while a record is loaded, so it is set before LoadRecord, and the unload at
    // the end of each pass makes the next one load afresh.
    s.store->set_conversion(convert);
    s.store->LoadRecord(0);
    DrawRecordKind kind{};
    const auto* d = static_cast<const StretchDIBitsData*>(s.store->GetRecord(0, &kind));
    const DibInfoHeader h = ReadDibInfoHeader(d->info.data, d->info.size);
    if (convert) {
      EXPECT_EQ(h.bit_count, 24);
      EXPECT_EQ(h.compression, kDibRgb);
      // Two pixels of 3 bytes make 6, and rows are padded to a multiple of 4, hence 8.
      EXPECT_EQ(h.image_size, 8u);
      ASSERT_EQ(d->pixels.size, 8u);
      // Pixels are stored blue, green, red, so red comes out as 0, 0, 255. The two padding bytes
      // are left out of the comparison.
      EXPECT_EQ(std::vector<uint8_t>(d->pixels.data, d->pixels.data + 6),
                (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
    } else {
      EXPECT_EQ(h.bit_count, 16);
      EXPECT_EQ(h.compression, kDibBitfields);
      EXPECT_EQ(d->pixels.size, 4u);
    }
    s.store->UnloadRecord(0);
  }
}

// Each image has one flaw that conversion cannot work with, and conversion happens while loading,
// so LoadRecord is what must throw. Loading the same record without the flag must then succeed,
// which shows that the refusal came from the conversion and left the store usable.
TEST(DrawImages, ConvertingBadImagesIsRefused) {
  struct Bad {
    const char* name;
    std::vector<uint8_t> info;
    size_t pixels;
  };
  std::vector<uint8_t> rle8 = sw::DibInfo(4, 1, 8);
  StoreU32(rle8.data() + 16, 1);
  // A full table of 256 entries of 4 bytes, so the compression set above is the only thing wrong.
  rle8.resize(40 + 1024);
  std::vector<uint8_t> short_table = sw::DibInfo(4, 1, 8);
  // Sixteen bytes hold 4 entries of the 256.
  short_table.resize(40 + 16);  // colours used 0 means 256 entries
  std::vector<uint8_t> short_masks = sw::DibInfo(2, 1, 16);
  StoreU32(short_masks.data() + 16, kDibBitfields);
  // The first three have all their pixels, 4 bytes each. The last has a sound header, but 8 rows
  // of 8 pixels at 32 bits need 256 bytes and it gets 16.
  const Bad cases[] = {
      {"compressed 8-bit", rle8, 4},
      {"8-bit table shorter than the header says", short_table, 4},
      {"bit fields without masks", short_masks, 4},
      {"pixels fewer than the rows", sw::DibInfo(8, 8, 32), 16},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    Sheet s;
    sw::SetDIBitsCall c;
    c.info = b.info;
    c.pixels = RawPixels(b.pixels);
    s.commands.SetDIBits(c);
    s.Open();
    s.store->set_conversion(true);
    EXPECT_THROW(s.store->LoadRecord(0), rx::OutOfRange);
    EXPECT_FALSE(s.store->IsLoaded(0));
    s.store->set_conversion(false);
    EXPECT_EQ(s.store->LoadRecord(0), 1) << "without the flag the image passes unchanged";
    s.store->UnloadRecord(0);
  }
}

// The first half checks that run-coded pixels come back as plain rows; the second loads the same
// record again with pixels switched off and expects the header alone.
TEST(DrawImages, RunCodedPixelsAreDecodedIntoTheRecord) {
  Sheet s;
  sw::SetDIBitsCall c;
  c.info = sw::DibInfo(5, 3, 24);
  c.pixels.coding = sw::DibPixels::Coding::kRuns;
  // Five 24-bit pixels take 15 bytes, padded to 16, and three such rows make the 48 bytes
  // expected. The loop below compares 15 bytes a row and passes over the padding.
  c.pixels.lines = sw::PatternLines(16, 3, 7);
  s.commands.SetDIBits(c);
  s.Open();
  s.store->LoadRecord(0);
  DrawRecordKind kind{};
  const auto* d = static_cast<const SetDIBitsData*>(s.store->GetRecord(0, &kind));
  ASSERT_EQ(d->pixels.size, 48u);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 15; ++x) EXPECT_EQ(d->pixels.data[16 * y + x], c.pixels.lines.data[16 * y + x]);
  s.store->UnloadRecord(0);

  // Set while the record is unloaded, so that the next load reads it under the new flag.
  s.store->SetReadFlags(kReadWithoutPixels);
  s.store->LoadRecord(0);
  d = static_cast<const SetDIBitsData*>(s.store->GetRecord(0, &kind));
  EXPECT_TRUE(d->pixels.empty());
  EXPECT_EQ(d->info.size, 40u);
  s.store->UnloadRecord(0);
}

TEST(DrawImages, RealEngineDrawsAStoredImage) {
  // A 2 x 1 24-bit image, red then blue, put into a small band.
  Sheet s;
  sw::SetDIBitsCall c;
  c.clip = {0, 0, 4, 3}, c.x = 1, c.y = 1, c.first_scan = 0, c.scan_count = 1;
  c.info = sw::DibInfo(2, 1, 24);
  c.pixels.coding = sw::DibPixels::Coding::kRaw;
  // Blue, green, red: a red pixel, a blue one, and two bytes that pad the row to 8.
  c.pixels.raw = {0, 0, 255, 255, 0, 0, 0, 0};
  s.commands.SetDIBits(c);
  s.Open();
  testing::RealBand band;
  ASSERT_NE(band.handle, nullptr);
  band.Draw(*s.store, 0);
  // The image lands at column 1 of row 1, so its two pixels fill bytes 3 to 8 and the white pixel
  // on either side must remain.
  const uint8_t* row = band.Row(1);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 12),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255}));
  EXPECT_EQ(band.pixels[0], 0xFF) << "row 0 untouched";
}

TEST(DrawImages, ALargeStoredImageKeepsItsRecordsBlockAndTheReadBufferLetsItGo) {
  // Large stored pixels are not copied out of the read buffer: the record
  // takes that block over, so the pixels are held once, and the buffer does
  // not keep a block of their size for the rest of the job. Small images are
  // copied and leave the buffer as it was.
  struct Size {
    const char* name;
    int32_t width, height;
    bool taken_over;
  } sizes[] = {{"small", 16, 8, false}, {"large", 400, 300, true}};
  // At 24 bits the small image has 48 * 8 = 384 bytes and the large one 1200 * 300 = 360000. The
  // threshold lies somewhere between, so these sizes need another look if it moves.
  for (const Size& z : sizes) {
    for (bool stretched : {false, true}) {
      SCOPED_TRACE(std::string(z.name) + (stretched ? " stretched" : " to device"));
      // Rounds the row up to a multiple of 4: 3 * 16 + 3 = 51 becomes 48, since 48 was a multiple
      // already.
      const size_t stride = (3 * size_t(z.width) + 3) & ~size_t{3};
      std::vector<uint8_t> raw(stride * z.height);
      // The first term alone repeats every 256 bytes; the second shifts it slowly, so a block
      // copied from a wrong multiple of 256 does not match by accident.
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + i / 251);
      Sheet s;
      if (stretched) {
        sw::StretchDIBitsCall c;
        c.geometry.clip = {0, 0, 10, 10};
        c.info = sw::DibInfo(z.width, z.height, 24);
        c.pixels.coding = sw::DibPixels::Coding::kRaw;
        c.pixels.raw = raw;
        s.commands.StretchDIBits(c);
      } else {
        sw::SetDIBitsCall c;
        c.clip = {0, 0, 10, 10}, c.scan_count = static_cast<uint16_t>(z.height);
        c.info = sw::DibInfo(z.width, z.height, 24);
        c.pixels.coding = sw::DibPixels::Coding::kRaw;
        c.pixels.raw = raw;
        s.commands.SetDIBits(c);
      }
      s.Open();
      s.store->LoadRecord(0);
      DrawRecordKind kind{};
      const void* d = s.store->GetRecord(0, &kind);
      // The record's type depends on its kind, so the cast must follow the branch that wrote it.
      const BytesView pixels = stretched ? static_cast<const StretchDIBitsData*>(d)->pixels
                                         : static_cast<const SetDIBitsData*>(d)->pixels;
      ASSERT_EQ(pixels.size, raw.size());
      EXPECT_EQ(pixels.origin, 0u);
      EXPECT_TRUE(std::equal(raw.begin(), raw.end(), pixels.data));
      // Capacity tells the two outcomes apart: a buffer that gave its block away is smaller than
      // the image, while one that was copied from still has room for it. It is read straight after
      // the load, before another read can grow the buffer again.
      const ByteBuffer& buffer = ThreadScratchBuffer();
      if (z.taken_over) {
        EXPECT_LT(buffer.capacity(), raw.size()) << "the read buffer still holds the pixels";
      } else {
        EXPECT_GE(buffer.capacity(), raw.size()) << "a small image gave up the read buffer";
      }
      // The next record read gets a buffer again; the first stays intact.
      s.store->UnloadRecord(0);
      s.store->LoadRecord(0);
      d = s.store->GetRecord(0, &kind);
      const BytesView again = stretched ? static_cast<const StretchDIBitsData*>(d)->pixels
                                        : static_cast<const SetDIBitsData*>(d)->pixels;
      EXPECT_TRUE(std::equal(raw.begin(), raw.end(), again.data));
      s.store->UnloadRecord(0);
    }
  }
}

// ---- reference records ----------------------------------------------------

struct RefSheet : Sheet {
  // Where the image record starts in the command file, as the writer returned it. It is 0 until
  // WriteImage runs, so that must come before a reference to it.
  uint32_t image = 0;
  void WriteImage() {
    sw::StretchDIBitsCall c;
    c.geometry.clip = {0, 0, 10, 10};
    c.info = sw::DibInfo(4, 5, 24);
    c.pixels = RawPixels(80);
    image = commands.StretchDIBits(c);
  }
  // Adds a reference to the record at offset to. Only x varies between references, which is enough
  // to tell their geometry apart.
  uint32_t WriteRef(uint32_t to, int16_t x = 7) {
    sw::StretchGeometry g;
    g.clip = {0, 0, 10, 10};
    g.dst_x = x;
    return commands.StretchDIBitsRef(g, to);
  }
};

// Records 0 to 3 are the image, a pixel and two references. Each loaded reference keeps the image
// loaded, and the image goes only when the last of them is unloaded.
TEST(DrawReferences, DrawTheEarlierImageWithTheirOwnGeometry) {
  RefSheet s;
  s.WriteImage();
  s.commands.Pixel(0, 0, 13, 0);  // drops the cached image
  s.WriteRef(s.image);
  s.WriteRef(s.image, 9);
  s.Open();
  ASSERT_EQ(s.store->RecordCount(), 4u);
  // The image has been unloaded and is no longer cached: the reference loads
  // it again and holds it.
  s.Draw(0);
  s.Draw(1);
  EXPECT_FALSE(s.store->IsLoaded(0));
  // Only the references are loaded here; the check after them finds record 0 loaded on their
  // behalf.
  s.store->LoadRecord(2);
  s.store->LoadRecord(3);
  EXPECT_TRUE(s.store->IsLoaded(0));
  DrawRecordKind kind{};
  // A reference is read as the same type as a stored image: x comes from its own geometry, while
  // the 80 bytes of pixels are the image's.
  const auto* d = static_cast<const StretchDIBitsData*>(s.store->GetRecord(3, &kind));
  EXPECT_EQ(kind, DrawRecordKind::kStretchDIBitsRef);
  EXPECT_EQ(d->x, 9);
  EXPECT_EQ(d->pixels.size, 80u);
  s.store->UnloadRecord(2);
  EXPECT_TRUE(s.store->IsLoaded(0)) << "the other reference still uses it";
  s.store->UnloadRecord(3);
  EXPECT_FALSE(s.store->IsLoaded(0));
}

TEST(DrawReferences, OnlyAnEarlierImageAtItsExactOffsetIsReferenced) {
  struct Bad {
    const char* name;
    std::function<uint32_t(RefSheet&)> target;
  };
  // References go by byte offset. The size of the file so far is where the next record will start,
  // so the first case points the reference at itself; adding 2 to the image's offset misses its
  // start.
  const Bad cases[] = {
      {"itself", [](RefSheet& s) { return static_cast<uint32_t>(s.commands.bytes().size()); }},
      {"inside the image", [](RefSheet& s) { return s.image + 2; }},
      {"a record that is not an image", [](RefSheet& s) { return s.commands.Pixel(0, 0, 13, 0); }},
      {"past every record", [](RefSheet&) { return 0x7FFFFFFFu; }},
      {"before the first record", [](RefSheet&) { return 0u; }},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    RefSheet s;
    s.WriteImage();
    // Worked out before the reference is written, since one case depends on the file's size at
    // that moment and another adds a record of its own.
    const uint32_t target = b.target(s);
    s.WriteRef(target);
    s.Open();
    // The reference is always the last record, but its index varies: 1 in most cases, 2 where the
    // target added a pixel record.
    const uint32_t ref = s.store->RecordCount() - 1;
    EXPECT_THROW(s.store->LoadRecord(ref), rx::OutOfRange);
    EXPECT_FALSE(s.store->IsLoaded(ref));
    EXPECT_FALSE(s.store->IsLoaded(0)) << "a refused reference holds no image";
  }
}

// ---- damaged files ----------------------------------------------------------

TEST(DrawDamaged, CorruptFilesFailCleanlyWhileLoading) {
  for (sw::Corruption c : sw::kAllCorruptions) {
    SCOPED_TRACE(sw::CorruptionName(c));
    testing::TempFolder dir;
    const std::string path = dir.Write("bad.dcf", sw::CorruptDrawCommandFile(c));
    bool failed = false;
    try {
      RecordStore store(nullptr, path.c_str());
      store.Open();
      // Two passes over the same store: pixels read and converted, then pixels left out and no
      // conversion, so both ways of loading meet the damage.
      for (DWORD flags : {DWORD{0}, kReadWithoutPixels}) {
        store.SetReadFlags(flags);
        store.set_conversion(flags == 0);
        for (uint32_t i = 0; i < store.RecordCount(); ++i) {
          // Caught per record, so that one bad record does not keep the later ones from being
          // tried; a failed load must leave its record unloaded.
          try {
            store.LoadRecord(i);
            store.UnloadRecord(i);
          } catch (const rx::RepExp&) {
            failed = true;
            EXPECT_FALSE(store.IsLoaded(i));
          }
        }
      }
    } catch (const rx::RepExp&) {
      failed = true;
    }
    EXPECT_TRUE(failed) << "every variant is damaged in some way";
  }
}

TEST(DrawDamaged, SampleFileLoadsEveryRecordWithAndWithoutConversion) {
  testing::TempFolder dir;
  const std::string path = dir.Write("sample.dcf", sw::SampleDrawCommandFile());
  RecordStore store(nullptr, path.c_str());
  store.Open();
  // Keeps the loops below from passing on a file with few records or none.
  ASSERT_GT(store.RecordCount(), 10u);
  for (bool convert : {false, true}) {
    // Each pass loads every record afresh, since each is unloaded before the flag changes.
    store.set_conversion(convert);
    for (uint32_t i = 0; i < store.RecordCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(store.LoadRecord(i), 1);
      DrawRecordKind kind{};
      EXPECT_NE(store.GetRecord(i, &kind), nullptr);
      store.UnloadRecord(i);
    }
  }
}

}  // namespace
}  // namespace tessaril
