// The record store: the index of a drawing-command file and the records
// loaded from it; and the journal page source that serves a sheet's file
// through a store.
//
// Index entry i is entry (i mod 65536) of index page i / 65536. While record
// i is not loaded it holds the record's file offset; while it is loaded, the
// pointer to its object (which keeps its own offset). Pages come zeroed from
// a private heap, so the whole index is freed at once with the heap.
#pragma once

#include <cstdint>
#include <memory>

#include "bit_array.h"
#include "draw_record.h"
#include "page_source.h"
#include "platform/win32.h"
#include "record_stream.h"

namespace tessaril {

class DriverItems;
class PhotoPrepass;

class RecordStore : public PageSource {
 public:
  static constexpr uint32_t kEntriesPerPage = 65536;
  static constexpr uint32_t kPageCount = 32768;
  static constexpr uint32_t kMaxRecords = 0x80000000;

  // BadAlloc without the heaps; OutOfRange for a file that is not a
  // drawing-command file; InvalidHandle for a missing one.
  RecordStore(ReplayJob* parent, const char* path);
  ~RecordStore() override;

  int SourceType() const override { return kSourcePage | kSourceStore; }
  void Open() override;
  void Close() override;
  uint32_t RecordCount() const override { return count_; }
  uint16_t RecordType(uint32_t index) override;
  void RecordBounds(uint32_t index, RecordRect* out) override;
  void PreparePage(HGLOBAL, PropertyLibraryBinder*, int) override {}
  void ReleasePage() override {}
  void SetReadFlags(DWORD flags) override;
  int LoadRecord(uint32_t index) override;
  void UnloadRecord(uint32_t index) override;
  void UnloadAll() override;
  const void* GetRecord(uint32_t index, DrawRecordKind* kind) override;

  // When set, DIB records convert 8-, 16- and 32-bit images to 24 bits.
  // Changing it drops the cached image, which was decoded the other way.
  void set_conversion(bool on) {
    if (on != conversion_) DropCachedImage();
    conversion_ = on;
  }
  bool conversion() const { return conversion_; }

  // The file offset of record i (loaded or not); i < RecordCount().
  DWORD RecordOffset(uint32_t index) const;
  // The index whose offset is nearest `offset` by binary search over the
  // index; the caller checks for an exact match.
  uint32_t FindRecord(DWORD offset) const;
  bool IsLoaded(uint32_t index) const { return index < count_ && loaded_.Test(index); }
  // Objects made by the factories so far (loads served by the cached image
  // make none).
  uint64_t records_made() const { return records_made_; }
  RecordStream& stream() { return *stream_; }

 private:
  using Entry = uintptr_t;
  Entry* EntryOf(uint32_t index, bool allocate);
  DrawRecord* LoadedObject(uint32_t index) const;
  DrawRecord* MakeRecord(uint16_t tag, DWORD offset, uint32_t index);
  void DropCachedImage() noexcept;
  // Deletes every loaded record whatever its use count, and the cached image.
  void ReleaseEverything() noexcept;

  HANDLE index_heap_ = nullptr;
  Entry** pages_ = nullptr;
  HANDLE page_heap_ = nullptr;
  std::unique_ptr<RecordStream> stream_;
  uint32_t count_ = 0;
  BitArray loaded_;
  DrawRecord* cached_image_ = nullptr;
  uint32_t cached_index_ = 0;
  bool conversion_ = false;
  uint64_t records_made_ = 0;
};

// The page source of one drawing-command file of a sheet. The photo
// correction pre-pass sits in front of its store: once PreparePage has
// opened the correction engine, each piece of a corrected image is served
// by its CorrectedImage (made at its first load, deleted at its last
// unload); every other record comes from the store as it is.
class JournalPageSource : public PageSource {
 public:
  JournalPageSource(ReplayJob* parent, const char* path, const DriverItems* items);
  ~JournalPageSource() override;

  int SourceType() const override { return kSourcePage | kSourceJournal; }
  void Open() override { store_.Open(); }
  // Also ends the pre-pass: every corrected image goes, whatever its uses.
  void Close() override;
  uint32_t RecordCount() const override { return store_.RecordCount(); }
  uint16_t RecordType(uint32_t index) override { return store_.RecordType(index); }
  void RecordBounds(uint32_t index, RecordRect* out) override { store_.RecordBounds(index, out); }
  void PreparePage(HGLOBAL properties, PropertyLibraryBinder* library, int flag) override;
  void ReleasePage() override {}
  void SetReadFlags(DWORD flags) override;
  int LoadRecord(uint32_t index) override;
  void UnloadRecord(uint32_t index) override;
  void UnloadAll() override;
  const void* GetRecord(uint32_t index, DrawRecordKind* kind) override;
  void SetBandRows(int32_t top, int32_t bottom) override;

  RecordStore& store() { return store_; }
  const DriverItems* items() const { return items_; }
  PhotoPrepass& prepass() { return *prepass_; }

 private:
  const DriverItems* items_;
  RecordStore store_;
  std::unique_ptr<PhotoPrepass> prepass_;
};

}  // namespace tessaril
