/*
 * Runs drawing-command files, page sources and watermark pictures, damaged or sound, through the
 * record readers, the run decoders and the raster engine. The strict file walk lets the first
 * failure reach its caller, while the checks that go record by record catch a replay exception,
 * skip that record and carry on. Their cycle is load, get, draw where the check draws, then
 * unload. Returned counts add up over a check's passes, surfaces and bands, so one record may
 * count several times. The pixels drawn are not compared with anything.
 */
#include "draw_command_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw_objects.h"
#include "draw_record.h"
#include "file_probe.h"
#include "little_endian.h"
#include "overlay_source.h"
#include "page_source.h"
#include "photo_prepass.h"
#include "record_store.h"
#include "record_stream.h"
#include "record_table.h"
#include "replay_exception.h"
#include "run_decoder.h"

namespace tessaril {
namespace {

namespace f = record_field;

// The record's size is its fixed part plus exactly its variable parts, so
// every part located here lies inside the record's bytes.
void DecodeParts(const uint8_t* r, DWORD size, ByteBuffer& out, DrawCommandCheck& check) {
  // Decodes one run-coded part after checking that it ends inside the record. The output buffer is
  // the caller's and is used again for the next part, so only the decoded size is kept.
  auto coded = [&](RunCoding coding, size_t at, size_t length) {
    if (at + length > size) throw ReplayException::FileReadError();
    check.decoded_bytes += DecodeCodedLines(coding, r + at, length, out).decoded_size;
    ++check.coded_parts;
  };
  // The pixel part lies behind the fixed part and the bitmap info, whose length the record itself
  // gives. It starts with a 16-bit word: zero means the pixels are not run-coded and nothing is
  // decoded. A pixel size of 10 with a non-zero word leaves 8 coded bytes at offset 2.
  auto dib = [&](size_t info_at, size_t pixel_size_at, size_t fixed) {
    const size_t pixels = LoadU32(r + pixel_size_at);
    if (pixels == 0) return;
    const size_t at = fixed + LoadU32(r + info_at);
    // A part of one byte could not hold the leading word, so it is refused before that word is
    // read.
    if (pixels < 2 || at + pixels > size) throw ReplayException::FileReadError();
    if (LoadU16(r + at) != 0) coded(RunCoding::kPixels, at + 2, pixels - 2);
  };
  // Type and sub-kind are both taken from the same 16-bit tag at the start of the record.
  switch (RecordReaderTable::KindOf(TagType(LoadU16(r)), TagSubKind(LoadU16(r)))) {
    case DrawRecordKind::kBitBlt:
      coded(RunCoding::kBytes, f::kBitBltPixels, LoadU32(r + f::kBitBltPixelSize));
      break;
    case DrawRecordKind::kSetDIBits:
      dib(f::kDibInfoSize, f::kDibPixelSize, f::kDibFixed);
      break;
    case DrawRecordKind::kStretchDIBits:
      dib(f::kStretchInfoSize, f::kStretchPixelSize, f::kStretchFixed);
      break;
    case DrawRecordKind::kExtTextOut:
      // The font follows the string, so its offset depends on the string's size; a font size of
      // zero means there is nothing to decode.
      if (const size_t font = LoadU32(r + f::kTextFontSize)) {
        coded(RunCoding::kBytes, f::kTextFixed + LoadU32(r + f::kTextStringSize), font);
      }
      break;
    default:
      break;
  }
}

}  // namespace

DrawCommandCheck CheckDrawCommandFile(const char* path) {
  // The probe comes before the stream is opened, so a file of another kind fails with OutOfRange
  // rather than a read error.
  if (FileProbe(path) != kProbeDrawCommandFile) throw ReplayException::OutOfRange();
  RecordStream stream;
  stream.OpenForRead(path);
  ByteBuffer record;
  ByteBuffer decoded;
  DrawCommandCheck check;
  DWORD at = stream.HeaderSize();
  // A record size of zero ends the walk, so a file with no records returns a count of zero.
  while (const DWORD size = stream.RecordSize(at)) {
    stream.RecordBounds(at);
    // The read without pixels only exercises that path. The full read after it goes into the same
    // buffer and must return the whole size, because the decoding relies on every byte being
    // there.
    stream.ReadRecord(at, record, kReadWithoutPixels);
    if (stream.ReadRecord(at, record, 0) != size) throw ReplayException::FileReadError();
    DecodeParts(record.data(), size, decoded, check);
    ++check.records;
    at += size;  // sizes are at least 2 and end inside the file: the walk ends
  }
  return check;
}

// Makes four passes, with and without pixels and each with conversion off and on, and adds up
// their loads: five sound records give 20.
uint32_t CheckRecordLoading(const char* path) {
  RecordStore store(nullptr, path);
  store.Open();
  uint32_t loaded = 0;
  for (const DWORD flags : {DWORD{0}, kReadWithoutPixels}) {
    for (const bool convert : {false, true}) {
      store.SetReadFlags(flags);
      store.set_conversion(convert);
      for (uint32_t i = 0; i < store.RecordCount(); ++i) {
        try {
          store.LoadRecord(i);
        } catch (const ReplayException::RepExp&) {
          continue;  // a damaged record: the store keeps nothing of it
        }
        DrawRecordKind kind{};
        store.GetRecord(i, &kind);
        ++loaded;
        // Every second record stays loaded for a while, so shared images
        // and references see records loaded out of order.
        if (i % 2 == 0) store.UnloadRecord(i);
      }
      // Releases the records with odd indexes that the pass left loaded, so the next flags and
      // conversion start with none held.
      store.UnloadAll();
    }
  }
  return loaded;
}

// Returns the draws that finished over five surfaces of two bands, so a record that draws
// everywhere counts 10. A null objects path leaves the cache without an object reader.
uint32_t CheckRecordDrawing(const char* path, const char* objects_path) {
  RecordStore store(nullptr, path);
  store.Open();
  std::unique_ptr<DrawObjectReader> objects;
  if (objects_path) objects = std::make_unique<DrawObjectReader>(objects_path);
  constexpr int kWidth = 48, kBandHeight = 16;
  uint32_t drawn = 0;
  // The fixed-resolution grey and colour bands, the tag-plane band (after an
  // image, so that the tag rules run) and resolution-converting bands that
  // halve and double the journal resolution.
  const struct {
    int16_t type, bpp;
    uint16_t journal, device;
    bool tags;
  } surfaces[] = {
      {raster::kFormatFixed, 8, 300, 300, false},      {raster::kFormatFixed, 24, 300, 300, false},
      {raster::kFormatFixed, 24, 300, 300, true},      {raster::kFormatConverting, 24, 600, 300, false},
      {raster::kFormatConverting, 0, 300, 600, false},
  };
  // A one-pixel image stretched over the band.
  const uint8_t info[40] = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24};
  // One 24-bit pixel in blue, green, red order, with a fourth byte because bitmap rows are padded
  // to four bytes.
  const uint8_t bits[4] = {0x10, 0x80, 0xF0, 0};
  for (const auto& kind : surfaces) {
    // Anything but 8 bits takes three bytes a pixel, including the surface whose depth is given as
    // 0. Rows are rounded up to four bytes: 3 * 48 = 144 is already a multiple, so a colour band
    // takes 144 * 16 = 2304 bytes.
    const int bytes = kind.bpp == 8 ? 1 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>((bytes * kWidth + 3) & ~3) * kBandHeight);
    std::vector<uint8_t> tags(static_cast<size_t>((kWidth + 3) & ~3) * kBandHeight);
    const raster::SurfaceFormat format{kind.type, kind.bpp, kind.journal, kWidth, kBandHeight, kind.device};
    raster::PmpHandle* handle =
        raster::PmpCreate(&format, nullptr, raster::BandBuffer{pixels.data(), pixels.size()},
                          kind.tags ? raster::BandBuffer{tags.data(), tags.size()} : raster::BandBuffer{});
    // A surface the engine does not create is left out and adds nothing to the count.
    if (!handle) continue;
    PmpRasterCalls pmp(handle);
    DrawObjectCache cache;
    cache.Bind(objects.get(), &pmp);
    RecordDrawer drawer(pmp, cache);
    for (int band = 0; band < 2; ++band) {
      // Band 0 covers rows 0 to 16 and band 1 rows 16 to 32. The offsets, (0, 0) and then (3, -1),
      // make the second band draw from a shifted origin.
      const RECT rect{0, band * kBandHeight, kWidth, (band + 1) * kBandHeight};
      raster::PmpControl(handle, raster::kPmpEscSetBandRect, &rect, nullptr);
      const int32_t offset[2] = {band * 3, -band};
      raster::PmpControl(handle, raster::kPmpEscSetOffset, offset, nullptr);
      // Both bands share one pixel buffer, so what the first one drew has to go before the second.
      raster::PmpControl(handle, raster::kPmpEscClearBand, nullptr, nullptr);
      if (kind.tags) {
        const raster::DrawMode mode{};
        const RECT all{-100, -100, 100, 100};
        // The target is two bands high, so the image lies under the records in either band. The
        // raster operation is a plain source copy.
        raster::PmpStretchDIBits(handle, 0, 0, 0, kWidth, 2 * kBandHeight, 0, 0, 1, 1, raster::ByteView{bits, 4},
                                 raster::ByteView{info, sizeof info}, 0, 0x00CC0020, nullptr, &mode, &all);
      }
      for (uint32_t i = 0; i < store.RecordCount(); ++i) {
        try {
          store.LoadRecord(i);
        } catch (const ReplayException::RepExp&) {
          continue;
        }
        // From here to the end of the loop body this name hides the surface's own kind.
        DrawRecordKind kind{};
        const void* data = store.GetRecord(i, &kind);
        // DIB records are loaded but not drawn here; CheckCorrectedDrawing draws those.
        const bool lines_or_text = kind == DrawRecordKind::kOutput || kind == DrawRecordKind::kStateOutput ||
                                   kind == DrawRecordKind::kSetState || kind == DrawRecordKind::kClearState ||
                                   kind == DrawRecordKind::kExtTextOut || kind == DrawRecordKind::kBitBlt ||
                                   kind == DrawRecordKind::kPatBlt;
        try {
          if (lines_or_text) {
            // The rectangle reaches 8 pixels past the two bands on each side. The count goes up
            // only after the draw returns, so a record that throws is not counted.
            drawer.Draw(kind, data, RECT{-8, -8, kWidth + 8, 2 * kBandHeight + 8});
            ++drawn;
          }
        } catch (const ReplayException::RepExp&) {
          // a pen or brush that is not there, or a font without its glyphs
        }
        store.UnloadRecord(i);
      }
    }
    raster::PmpDelete(handle);
  }
  return drawn;
}

namespace {

// A small colour band of the raster engine that draws decoded blocks.
class ColourBand {
 public:
  static constexpr int kWidth = 48, kHeight = 32;
  // A single band covers the whole surface, so no offset is set. If the engine gives no handle,
  // the drawer stays null and every later draw answers false.
  ColourBand() : pixels_(static_cast<size_t>((3 * kWidth + 3) & ~3) * kHeight) {
    const raster::SurfaceFormat format{raster::kFormatFixed, 24, 300, kWidth, kHeight, 300};
    handle_ = raster::PmpCreate(&format, nullptr, raster::BandBuffer{pixels_.data(), pixels_.size()});
    if (!handle_) return;
    pmp_ = std::make_unique<PmpRasterCalls>(handle_);
    cache_.Bind(nullptr, pmp_.get());
    drawer_ = std::make_unique<RecordDrawer>(*pmp_, cache_);
    const RECT rect{0, 0, kWidth, kHeight};
    raster::PmpControl(handle_, raster::kPmpEscSetBandRect, &rect, nullptr);
  }
  // Taken down in reverse order of building: the drawer refers to the raster calls, and these to
  // the handle.
  ~ColourBand() {
    drawer_.reset();
    pmp_.reset();
    if (handle_) raster::PmpDelete(handle_);
  }
  // A copy would delete the same handle a second time.
  ColourBand(const ColourBand&) = delete;
  ColourBand& operator=(const ColourBand&) = delete;
  // Images only: their pixels are what the checks are about.
  bool Draw(DrawRecordKind kind, const void* data) {
    if (kind != DrawRecordKind::kSetDIBits && kind != DrawRecordKind::kStretchDIBits &&
        kind != DrawRecordKind::kStretchDIBitsRef)
      return false;
    return DrawAny(kind, data);
  }
  // Returns false without a drawer or data; an exception from the drawer passes to the caller,
  // which has to catch it.
  bool DrawAny(DrawRecordKind kind, const void* data) {
    if (!drawer_ || !data) return false;
    drawer_->Draw(kind, data, RECT{-8, -8, kWidth + 8, kHeight + 8});
    return true;
  }

 private:
  std::vector<uint8_t> pixels_;
  raster::PmpHandle* handle_ = nullptr;
  std::unique_ptr<PmpRasterCalls> pmp_;
  DrawObjectCache cache_;
  std::unique_ptr<RecordDrawer> drawer_;
};

// Any module serves an engine whose settings need no texture tiles.
HMODULE NoDataLibrary(const DriverItems*) {
  // The address of a static gives a handle that is not null and stays the same, though no module
  // is behind it.
  static int module;
  return reinterpret_cast<HMODULE>(&module);
}

}  // namespace

// The prepass must succeed before any record is loaded. If it throws, that joining setting is
// skipped and the other is still tried.
uint32_t CheckCorrectedDrawing(const char* path) {
  JournalPageSource source(nullptr, path, nullptr);
  source.Open();
  ColourBand band;
  uint32_t drawn = 0;
  // Automatic tone at 720 dpi; each image whole, then pieces joined.
  for (const int32_t joining : {1, 0}) {
    const int32_t values[9] = {1, 0, -1, 0, 0, 0, 1, joining, 0};
    try {
      source.prepass().PrepareSheet(values, 0, 720, NoDataLibrary, false);
    } catch (const ReplayException::RepExp&) {
      continue;  // a damaged image record: nothing stays prepared
    }
    // No flag is set, so records are read with the pixels that drawing needs.
    source.SetReadFlags(0);
    for (uint32_t i = 0; i < source.RecordCount(); ++i) {
      try {
        source.LoadRecord(i);
      } catch (const ReplayException::RepExp&) {
        continue;
      }
      try {
        DrawRecordKind kind{};
        const void* data = source.GetRecord(i, &kind);
        if (band.Draw(kind, data)) ++drawn;
      } catch (const ReplayException::RepExp&) {
        // refused by the raster engine
      }
      source.UnloadRecord(i);
    }
  }
  source.Close();
  return drawn;
}

void CheckWatermarkPicture(const char* path) {
  ColourBand band;
  PictureGeometry geometry;
  // Starts 5 pixels left of the page, so the picture crosses the page's edge.
  geometry.watermark = RECT{-5, 3, 40, 27};
  geometry.size = SIZE{40, 30};
  geometry.page = RECT{0, 0, ColourBand::kWidth, ColourBand::kHeight};
  for (const int32_t kind : {0, 1}) {
    WatermarkBlock block;
    StoreU32(block.bytes + WatermarkBlock::kPictureKind, static_cast<uint32_t>(kind));
    StoreU32(block.bytes + WatermarkBlock::kColour, 0x00336699);
    block.bytes[WatermarkBlock::kDensity] = 40;
    const std::string name(path);
    // Longer paths are cut: of 300 bytes the last 41 are dropped.
    std::memcpy(block.bytes + WatermarkBlock::kPath, name.data(), std::min<size_t>(name.size(), 259));
    FilePicture picture(geometry, block);
    picture.AddRef();
    DrawRecordKind drawn{};
    const void* data = picture.GetDrawData(&drawn);
    try {
      // Null data, or a kind that is not an image, draws nothing.
      band.Draw(drawn, data);
    } catch (const ReplayException::RepExp&) {
      // refused by the raster engine
    }
    picture.Release();
  }
}

// The caller owns the source and must have opened it; it is neither opened nor closed here.
// Records of every kind go to the drawer.
uint32_t CheckSourceDrawing(PageSource& source) {
  ColourBand band;
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < source.RecordCount(); ++i) {
    try {
      source.LoadRecord(i);
    } catch (const ReplayException::RepExp&) {
      continue;
    }
    try {
      DrawRecordKind kind{};
      const void* data = source.GetRecord(i, &kind);
      if (band.DrawAny(kind, data)) ++drawn;
    } catch (const ReplayException::RepExp&) {
      // refused by the raster engine
    }
    source.UnloadRecord(i);
  }
  return drawn;
}

void CheckRunDecoders(const uint8_t* data, size_t size) {
  if (size < 3) return;
  // The remainders keep the requested output to at most 1023 * 63 = 64449 bytes, and zero is
  // allowed for both. Bytes 05 04 42 (hex) give 1029 % 1024 = 5 bytes a line and 66 % 64 = 2
  // lines.
  const uint32_t bytes_per_line = LoadU16(data) % 1024;
  const uint32_t line_count = data[2] % 64;
  ByteBuffer out;
  for (RunCoding coding : {RunCoding::kBytes, RunCoding::kPixels}) {
    // The try is inside the loop, so a refusal by the byte coding still lets the pixel coding see
    // the same input.
    try {
      DecodeRuns(coding, data + 3, size - 3, bytes_per_line, line_count, out);
    } catch (const ReplayException::RepExp&) {
      // a refusal is the expected outcome for most inputs
    }
  }
}

}  // namespace tessaril
