// A page source: the drawing records of one drawing-command file of a sheet,
// opened on a job. The job it belongs to is its parent.
//
// Records are indexed once (Open) and then loaded, drawn and unloaded band
// after band: LoadRecord makes the record's object (or counts one more use
// of a shared image), GetRecord hands its decoded fields to the renderer,
// UnloadRecord drops the use again.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"
#include "tessaril.h"

struct TessarilPageSource {};

namespace tessaril {

class ReplayJob;
class PropertyLibraryBinder;
struct RecordRect;
enum class DrawRecordKind : int32_t;

// SourceType bits.
inline constexpr int kSourcePage = 1;
inline constexpr int kSourceStore = 2;
inline constexpr int kSourceJournal = 4;
inline constexpr int kSourceOverlay = 8;
inline constexpr int kSourceEmpty = 32;

class PageSource : public TessarilPageSource {
 public:
  explicit PageSource(ReplayJob* job) : job_(job) {}
  // Leaves its job's list of open sources.
  virtual ~PageSource();
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  virtual int SourceType() const { return kSourcePage; }
  // Builds the record index.
  virtual void Open() = 0;
  // Unloads every record and forgets the index; never fails.
  virtual void Close() = 0;
  virtual uint32_t RecordCount() const = 0;
  // The record's tag: type in the low byte, sub-kind in the high byte.
  virtual uint16_t RecordType(uint32_t index) = 0;
  virtual void RecordBounds(uint32_t index, RecordRect* out) = 0;
  // Before and after each sheet drawn from this source.
  virtual void PreparePage(HGLOBAL properties, PropertyLibraryBinder* library, int flag) = 0;
  virtual void ReleasePage() = 0;
  virtual DWORD GetReadFlags() const { return read_flags_; }
  virtual void SetReadFlags(DWORD flags) { read_flags_ = flags; }
  // Makes the record's object if needed and counts one use.
  virtual int LoadRecord(uint32_t index) = 0;
  // Drops one use; never fails.
  virtual void UnloadRecord(uint32_t index) = 0;
  virtual void UnloadAll() = 0;
  // The decoded fields of a loaded record.
  virtual const void* GetRecord(uint32_t index, DrawRecordKind* kind) = 0;
  // The rows, in the source's own coordinates, of the band whose records
  // are about to be got (top >= bottom: no band any more). A source whose
  // records make their pixels may make only what the band reads.
  virtual void SetBandRows(int32_t /*top*/, int32_t /*bottom*/) {}

  // Null once the job has been closed before the source.
  ReplayJob* job() const { return job_.load(); }
  void Orphan() { job_ = nullptr; }  // under ParentLinksLock()

 protected:
  DWORD read_flags_ = 0;

 private:
  std::atomic<ReplayJob*> job_;
};

// The source of a missing drawing-command file: a sheet without records.
class EmptyPageSource : public PageSource {
 public:
  using PageSource::PageSource;
  int SourceType() const override { return kSourcePage | kSourceEmpty; }
  void Open() override {}
  void Close() override {}
  uint32_t RecordCount() const override { return 0; }
  uint16_t RecordType(uint32_t) override { return 0; }
  void RecordBounds(uint32_t, RecordRect* out) override;
  void PreparePage(HGLOBAL, PropertyLibraryBinder*, int) override {}
  void ReleasePage() override {}
  int LoadRecord(uint32_t) override { return 0; }
  void UnloadRecord(uint32_t) override {}
  void UnloadAll() override {}
  const void* GetRecord(uint32_t, DrawRecordKind*) override { return nullptr; }
};

}  // namespace tessaril
