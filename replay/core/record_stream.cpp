/*
 * Finds the tag, size, bounds or bytes of a record from its file offset, dispatching on the tag's
 * type byte through three parallel function tables. RecordSize, RecordBounds and ReadRecord read
 * the tag, turn it into a table index with EntryOf and hand the entry the same offset, so the
 * field offsets count from the tag itself. Reads share one stream position and seek before they
 * start, so none depends on where the last one stopped. ReadRecord relies on RecordSize to hold
 * the record against the file's length before it reserves memory.
 */
#include "record_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "little_endian.h"
#include "record_table.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace f = record_field;

// Largest fixed part that a size or bounds entry reads.
constexpr DWORD kMaxFixed = f::kTextFixed;

struct Fixed {
  uint8_t bytes[kMaxFixed];
};

// Callers pass n of at most kMaxFixed, 81 bytes; what lies past n stays zero.
Fixed ReadFixed(RecordStream& s, DWORD offset, DWORD n) {
  Fixed fixed{};
  s.ReadExact(offset, fixed.bytes, n);
  return fixed;
}

// Size entries: total size as a 64-bit sum, so no field can wrap it.
using SizeEntry = uint64_t (*)(RecordStream&, DWORD offset, uint8_t sub);

uint64_t SizeOfBlt(RecordStream& s, DWORD at, uint8_t sub) {
  // KindOf throws for sub-kinds above 1, so only 0/0 reaches the next line.
  if (RecordReaderTable::KindOf(0, sub) == DrawRecordKind::kPatBlt) return 26;
  // The 64-bit 62 widens the sum: a stored size of 0xFFFFFFFF gives 4294967357, where 32 bits
  // would wrap to 61.
  return 62ull + LoadU32(ReadFixed(s, at, 62).bytes + f::kBitBltPixelSize);
}

uint64_t SizeOfState(RecordStream& s, DWORD at, uint8_t sub) {
  switch (RecordReaderTable::KindOf(1, sub)) {
    case DrawRecordKind::kOutput: return 36ull + LoadU32(ReadFixed(s, at, 36).bytes + f::kOutputPointSize);
    case DrawRecordKind::kStateOutput:
      return 16ull + LoadU32(ReadFixed(s, at, 16).bytes + f::kStateOutputPointSize);
    // Set and clear state records have no variable part: 22 and 2 bytes. Unknown sub-kinds have
    // already thrown in KindOf.
    default: return RecordFixedSize(1, sub);
  }
}

uint64_t SizeOfPixel(RecordStream&, DWORD, uint8_t sub) { return RecordFixedSize(2, sub); }

uint64_t SizeOfDib(RecordStream& s, DWORD at, uint8_t) {
  const Fixed r = ReadFixed(s, at, f::kDibFixed);
  // The cast makes the first addition 64-bit, and the second one follows it. An info part of 40
  // and a pixel part of 3000 give 34 + 40 + 3000 = 3074.
  return f::kDibFixed + static_cast<uint64_t>(LoadU32(r.bytes + f::kDibInfoSize)) + LoadU32(r.bytes + f::kDibPixelSize);
}

uint64_t SizeOfStretch(RecordStream& s, DWORD at, uint8_t sub) {
  if (RecordReaderTable::KindOf(4, sub) == DrawRecordKind::kStretchDIBitsRef) return f::kStretchRefFixed;
  const Fixed r = ReadFixed(s, at, f::kStretchFixed);
  return f::kStretchFixed + static_cast<uint64_t>(LoadU32(r.bytes + f::kStretchInfoSize)) +
         LoadU32(r.bytes + f::kStretchPixelSize);
}

uint64_t SizeOfText(RecordStream& s, DWORD at, uint8_t) {
  const Fixed r = ReadFixed(s, at, f::kTextFixed);
  const int16_t widths = LoadI16(r.bytes + f::kTextWidthCount);
  // A negative count would shrink the record below its own parts.
  if (widths < 0) throw ReplayException::OutOfRange();
  // Widths take two bytes each: a string of 10 bytes, a font of 60 and 5 widths give 81 + 10 + 60
  // + 10 = 161.
  return f::kTextFixed + static_cast<uint64_t>(LoadU32(r.bytes + f::kTextStringSize)) +
         LoadU32(r.bytes + f::kTextFontSize) + 2ull * static_cast<uint64_t>(widths);
}

uint64_t SizeOfEnd(RecordStream&, DWORD, uint8_t) { return 0; }

// Bounds entries.
using BoundsEntry = RecordRect (*)(RecordStream&, DWORD offset, uint8_t sub);

RecordRect StoredRect(const uint8_t* p) {
  return RecordRect{LoadI16(p), LoadI16(p + 2), LoadI16(p + 4), LoadI16(p + 6)};
}

// All four words must hold the mark; a single different one makes it an ordinary rectangle.
bool IsNoRect(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (LoadU16(p + 2 * i) != 0x8000) return false;
  return true;
}

RecordRect BoundsOfBlt(RecordStream& s, DWORD at, uint8_t sub) {
  // Called only to throw for an unknown sub-kind; 0/0 and 0/1 both keep x, y, width and height at
  // bytes 2 to 9.
  RecordReaderTable::KindOf(0, sub);
  const Fixed r = ReadFixed(s, at, 10);
  const int32_t x = LoadI16(r.bytes + 2), y = LoadI16(r.bytes + 4);
  // Added as 32-bit values, so x = 32767 with width 32767 gives right = 65534 and does not wrap.
  return RecordRect{x, y, x + LoadI16(r.bytes + 6), y + LoadI16(r.bytes + 8)};
}

RecordRect BoundsOfState(RecordStream& s, DWORD at, uint8_t sub) {
  const DrawRecordKind kind = RecordReaderTable::KindOf(1, sub);
  // These records yield the empty rectangle, but only after KindOf has refused unknown sub-kinds.
  if (kind == DrawRecordKind::kSetState || kind == DrawRecordKind::kClearState) return RecordRect{};
  const Fixed r = ReadFixed(s, at, 10);
  // An output record without a clip of its own is clipped by the renderer's
  // clip alone; its stored "none" rectangle is empty and would keep it out
  // of every band, so it may touch the whole coordinate plane instead.
  if (kind == DrawRecordKind::kOutput && IsNoRect(r.bytes + 2)) return RecordRect{-32768, -32768, 32768, 32768};
  return StoredRect(r.bytes + 2);
}

RecordRect BoundsOfPixel(RecordStream& s, DWORD at, uint8_t sub) {
  if (RecordReaderTable::KindOf(2, sub) == DrawRecordKind::kPixel) {
    const Fixed r = ReadFixed(s, at, 6);
    const int32_t x = LoadI16(r.bytes + 2), y = LoadI16(r.bytes + 4);
    return RecordRect{x, y, x + 1, y + 1};
  }
  const Fixed r = ReadFixed(s, at, 10);
  const int32_t x1 = LoadI16(r.bytes + 2), y1 = LoadI16(r.bytes + 4);
  const int32_t x2 = LoadI16(r.bytes + 6), y2 = LoadI16(r.bytes + 8);
  // The two corners may come in either order and both belong to the rectangle, hence the + 1 for
  // the exclusive edges: x1 = 8 and x2 = 3 give left 3, right 9.
  return RecordRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

// Serves types 3 and 5, and type 4 through BoundsOfStretch: all keep their rectangle at bytes 2 to
// 9.
RecordRect BoundsOfClip(RecordStream& s, DWORD at, uint8_t) { return StoredRect(ReadFixed(s, at, 10).bytes + 2); }

RecordRect BoundsOfStretch(RecordStream& s, DWORD at, uint8_t sub) {
  RecordReaderTable::KindOf(4, sub);
  return BoundsOfClip(s, at, sub);
}

RecordRect BoundsOfEnd(RecordStream&, DWORD, uint8_t) { return RecordRect{}; }

// Read entries: the length to read with kReadWithoutPixels, and where P is.
struct PixelDrop {
  // When false, the other three fields are zero and must not be used.
  bool applies;
  DWORD fixed;
  DWORD info_size_at;
  DWORD pixel_size_at;
};

using DropEntry = PixelDrop (*)(uint8_t sub);
PixelDrop NoDrop(uint8_t) { return PixelDrop{false, 0, 0, 0}; }
PixelDrop DropOfDib(uint8_t) { return PixelDrop{true, f::kDibFixed, f::kDibInfoSize, f::kDibPixelSize}; }
PixelDrop DropOfStretch(uint8_t sub) {
  // Only 4/0 carries a pixel part; a 4/1 record is read whole.
  if (sub != 0) return NoDrop(sub);
  return PixelDrop{true, f::kStretchFixed, f::kStretchInfoSize, f::kStretchPixelSize};
}

// Seven entries each: types 0-5, then the end mark. Constant, so there is
// nothing to fill on first use.
constexpr std::array<SizeEntry, 7> kSize = {SizeOfBlt, SizeOfState, SizeOfPixel, SizeOfDib,
                                            SizeOfStretch, SizeOfText, SizeOfEnd};
// Same order as kSize, since one index from EntryOf selects from all three tables.
constexpr std::array<BoundsEntry, 7> kBounds = {BoundsOfBlt,     BoundsOfState, BoundsOfPixel, BoundsOfClip,
                                                BoundsOfStretch, BoundsOfClip,  BoundsOfEnd};
constexpr std::array<DropEntry, 7> kDrop = {NoDrop, NoDrop, NoDrop, DropOfDib, DropOfStretch, NoDrop, NoDrop};

size_t EntryOf(uint16_t tag) {
  const uint8_t type = TagType(tag);
  // Tested before the range check, which would refuse 255 as well. Types 6 to 254 throw.
  if (type == kRecordTypeEnd) return 6;
  if (type >= kRecordTypeCount) throw ReplayException::OutOfRange();
  return type;
}

}  // namespace

void RecordStream::ReadExact(DWORD offset, void* out, DWORD count) {
  Seek(offset);
  DWORD got = 0;
  Read(out, count, &got);
  if (got < count) throw ReplayException::FileReadError();
}

uint16_t RecordStream::ReadTag(DWORD offset) {
  Seek(offset);
  uint8_t tag[2] = {};
  DWORD got = 0;
  Read(tag, 2, &got);
  // Nothing left counts as the end, so a file need not close with an end mark. The value widens to
  // 0x00FF: type 255, sub-kind 0.
  if (got == 0) return kRecordTypeEnd;
  if (got < 2) throw ReplayException::FileReadError();
  return LoadU16(tag);
}

DWORD RecordStream::RecordSize(DWORD offset) {
  const uint16_t tag = ReadTag(offset);
  const size_t entry = EntryOf(tag);
  const uint64_t size = kSize[entry](*this, offset, TagSubKind(tag));
  // Only the end mark has size 0; the smallest real record, 1/2, has 2 bytes.
  if (size == 0) return 0;
  // The offset is widened first so that the sum cannot wrap. A record may end exactly at the end
  // of the file.
  if (static_cast<uint64_t>(offset) + size > file_size()) throw ReplayException::FileReadError();
  return static_cast<DWORD>(size);
}

RecordRect RecordStream::RecordBounds(DWORD offset) {
  const uint16_t tag = ReadTag(offset);
  const size_t entry = EntryOf(tag);
  return kBounds[entry](*this, offset, TagSubKind(tag));
}

DWORD RecordStream::ReadRecord(DWORD offset, ByteBuffer& buffer, DWORD flags) {
  const uint16_t tag = ReadTag(offset);
  const size_t entry = EntryOf(tag);
  DWORD size = RecordSize(offset);
  if (size == 0) return 0;
  const PixelDrop drop = kDrop[entry](TagSubKind(tag));
  const bool without_pixels = (flags & kReadWithoutPixels) && drop.applies;
  if (without_pixels) {
    const Fixed r = ReadFixed(*this, offset, drop.fixed);
    // Cutting the tail works because the pixel part comes last: the type 3 record of 3074 bytes
    // with an info part of 40 shrinks to 34 + 40 = 74.
    size = drop.fixed + LoadU32(r.bytes + drop.info_size_at);  // within the checked total
  }
  uint8_t* data = buffer.Reserve(size);
  ReadExact(offset, data, size);
  // Done after the read, which would otherwise overwrite it with the stored size; the file itself
  // is untouched.
  if (without_pixels) StoreU32(data + drop.pixel_size_at, 0);
  return size;
}

}  // namespace tessaril
