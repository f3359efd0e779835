/*
 * Maps a record's type and sub-kind to its kind through one function per type, and the kind to the
 * length of its fixed part. RecordFixedSize goes through KindOf, so both refuse the same pairs,
 * except that the end mark gets length 0 instead of an exception. The length hangs on the kind
 * because one type can hold several layouts: 1/1 takes 22 bytes, 1/2 only 2.
 */
#include "record_table.h"

#include "replay_exception.h"

namespace tessaril {
namespace {

// Being noreturn, it lets the functions below end in a call to it without returning a value.
[[noreturn]] void Refuse() { throw ReplayException::OutOfRange(); }

DrawRecordKind BltKind(uint8_t sub) {
  if (sub == 0) return DrawRecordKind::kBitBlt;
  if (sub == 1) return DrawRecordKind::kPatBlt;
  Refuse();
}

DrawRecordKind StateKind(uint8_t sub) {
  switch (sub) {
    case 1: return DrawRecordKind::kSetState;
    case 2: return DrawRecordKind::kClearState;
    case 3:
    case 5: return DrawRecordKind::kOutput;
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return DrawRecordKind::kStateOutput;
    default: Refuse();
  }
}

DrawRecordKind PixelKind(uint8_t sub) {
  if (sub == 0) return DrawRecordKind::kPixel;
  if (sub == 1) return DrawRecordKind::kPixelRect;
  Refuse();
}

// Accepts any sub-kind, as TextKind does.
DrawRecordKind DibKind(uint8_t) { return DrawRecordKind::kSetDIBits; }

DrawRecordKind StretchKind(uint8_t sub) {
  if (sub == 0) return DrawRecordKind::kStretchDIBits;
  if (sub == 1) return DrawRecordKind::kStretchDIBitsRef;
  Refuse();
}

DrawRecordKind TextKind(uint8_t) { return DrawRecordKind::kExtTextOut; }

// Constant tables: nothing is filled at run time, so no first-use race.
constexpr std::array<RecordReaderTable::Factory, kRecordTypeCount> kFactories = {
    BltKind, StateKind, PixelKind, DibKind, StretchKind, TextKind};

}  // namespace

const std::array<RecordReaderTable::Factory, kRecordTypeCount>& RecordReaderTable::Factories() { return kFactories; }

DrawRecordKind RecordReaderTable::KindOf(uint8_t type, uint8_t sub_kind) {
  // Guards the index below: the table has six entries, and 255 would read far past them.
  if (type >= kRecordTypeCount) Refuse();
  return kFactories[type](sub_kind);
}

uint32_t RecordFixedSize(uint8_t type, uint8_t sub_kind) {
  // Must come before KindOf, which throws for 255.
  if (type == kRecordTypeEnd) return 0;
  switch (RecordReaderTable::KindOf(type, sub_kind)) {
    case DrawRecordKind::kBitBlt: return 62;
    case DrawRecordKind::kPatBlt: return 26;
    case DrawRecordKind::kSetState: return 22;
    case DrawRecordKind::kClearState: return 2;
    case DrawRecordKind::kOutput: return 36;
    case DrawRecordKind::kStateOutput: return 16;
    case DrawRecordKind::kPixel: return 12;
    case DrawRecordKind::kPixelRect: return 16;
    case DrawRecordKind::kSetDIBits: return record_field::kDibFixed;
    case DrawRecordKind::kStretchDIBits: return record_field::kStretchFixed;
    case DrawRecordKind::kStretchDIBitsRef: return record_field::kStretchRefFixed;
    case DrawRecordKind::kExtTextOut: return record_field::kTextFixed;
  }
  // Reached only if a kind has no case above; a new kind needs one.
  Refuse();
}

}  // namespace tessaril
