#include "draw_command_check.h"

#include "file_probe.h"
#include "little_endian.h"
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
  auto coded = [&](RunCoding coding, size_t at, size_t length) {
    if (at + length > size) throw ReplayException::FileReadError();
    check.decoded_bytes += DecodeCodedLines(coding, r + at, length, out).decoded_size;
    ++check.coded_parts;
  };
  auto dib = [&](size_t info_at, size_t pixel_size_at, size_t fixed) {
    const size_t pixels = LoadU32(r + pixel_size_at);
    if (pixels == 0) return;
    const size_t at = fixed + LoadU32(r + info_at);
    if (pixels < 2 || at + pixels > size) throw ReplayException::FileReadError();
    if (LoadU16(r + at) != 0) coded(RunCoding::kPixels, at + 2, pixels - 2);
  };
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
  if (FileProbe(path) != kProbeDrawCommandFile) throw ReplayException::OutOfRange();
  RecordStream stream;
  stream.OpenForRead(path);
  ByteBuffer record;
  ByteBuffer decoded;
  DrawCommandCheck check;
  DWORD at = stream.HeaderSize();
  while (const DWORD size = stream.RecordSize(at)) {
    stream.RecordBounds(at);
    stream.ReadRecord(at, record, kReadWithoutPixels);
    if (stream.ReadRecord(at, record, 0) != size) throw ReplayException::FileReadError();
    DecodeParts(record.data(), size, decoded, check);
    ++check.records;
    at += size;  // sizes are at least 2 and end inside the file: the walk ends
  }
  return check;
}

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
      store.UnloadAll();
    }
  }
  return loaded;
}

void CheckRunDecoders(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const uint32_t bytes_per_line = LoadU16(data) % 1024;
  const uint32_t line_count = data[2] % 64;
  ByteBuffer out;
  for (RunCoding coding : {RunCoding::kBytes, RunCoding::kPixels}) {
    try {
      DecodeRuns(coding, data + 3, size - 3, bytes_per_line, line_count, out);
    } catch (const ReplayException::RepExp&) {
      // a refusal is the expected outcome for most inputs
    }
  }
}

}  // namespace tessaril
