/*
 * Indexes a drawing-command file by walking its records once, then makes record objects on demand
 * and counts their uses. Open fills the index with file offsets; LoadRecord swaps an offset for an
 * object pointer, GetRecord reads through it, and UnloadRecord puts the offset back. The loaded_
 * bit tells which of the two an entry holds, so entry and bit must change together. One stretched
 * image may outlive its last use as the cached image. The journal page source asks its photo
 * pre-pass first and falls back to the store for records the pre-pass does not serve.
 */
#include "record_store.h"

#include "driver_items.h"
#include "file_probe.h"
#include "photo_prepass.h"
#include "record_table.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

}  // namespace

RecordStore::RecordStore(ReplayJob* parent, const char* path) : PageSource(parent) {
  try {
    // HEAP_NO_SERIALIZE turns off the heap's own locking, so two threads must not use one store's
    // heaps at the same time.
    index_heap_ = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    if (!index_heap_) throw rx::BadAlloc();
    pages_ = static_cast<Entry**>(HeapAlloc(index_heap_, HEAP_ZERO_MEMORY, kPageCount * sizeof(Entry*)));
    if (!pages_) throw rx::BadAlloc();
    page_heap_ = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    if (!page_heap_) throw rx::BadAlloc();
    if (FileProbe(path) != kProbeDrawCommandFile) throw rx::OutOfRange();
    stream_ = std::make_unique<RecordStream>();
    stream_->OpenForRead(path);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the heaps made so far are destroyed
    // here; the null tests cover a failure part way.
    stream_.reset();
    if (page_heap_) HeapDestroy(page_heap_);
    if (index_heap_) HeapDestroy(index_heap_);
    throw;
  }
}

RecordStore::~RecordStore() {
  // Records go first, since they were made with a pointer to the stream and are found through
  // index pages that live in the heaps destroyed last.
  ReleaseEverything();
  stream_.reset();
  HeapDestroy(page_heap_);
  HeapDestroy(index_heap_);
}

RecordStore::Entry* RecordStore::EntryOf(uint32_t index, bool allocate) {
  if (index >= kMaxRecords) throw rx::OutOfRange();
  // Index 70000 is entry 4464 of page 1. The limit on the index equals kPageCount times
  // kEntriesPerPage, so the page number stays inside the array.
  Entry*& page = pages_[index / kEntriesPerPage];
  if (!page) {
    if (!allocate) return nullptr;
    page = static_cast<Entry*>(HeapAlloc(page_heap_, HEAP_ZERO_MEMORY, kEntriesPerPage * sizeof(Entry)));
    if (!page) throw rx::BadAlloc();
  }
  return &page[index % kEntriesPerPage];
}

DrawRecord* RecordStore::LoadedObject(uint32_t index) const {
  return reinterpret_cast<DrawRecord*>(pages_[index / kEntriesPerPage][index % kEntriesPerPage]);
}

DWORD RecordStore::RecordOffset(uint32_t index) const {
  if (index >= count_) throw rx::InvalidArg();
  // A loaded entry holds a pointer, so the offset must come from the object itself.
  if (loaded_.Test(index)) return LoadedObject(index)->offset();
  return static_cast<DWORD>(pages_[index / kEntriesPerPage][index % kEntriesPerPage]);
}

// Relies on offsets rising with the index, as Open stores them. With offsets 100, 200, 300, 400,
// 500 and 400 sought, n is 5 and mid 2; 300 is too small, so n becomes 3 and mid 3, which matches.
// Seeking 100 instead goes from mid 2 to 1 to 0. An empty store gives 0 without reading an entry.
uint32_t RecordStore::FindRecord(DWORD offset) const {
  uint32_t n = count_;
  uint32_t mid = n / 2;
  while (n > 1) {
    const DWORD here = RecordOffset(mid);
    if (offset < here) {
      n = n / 2;
      mid = mid - (n + 1) / 2;
    } else if (offset > here) {
      n = (n + 1) / 2;
      mid = mid + n / 2;
    } else {
      break;
    }
  }
  return mid;
}

void RecordStore::Open() {
  if (count_ != 0) Close();
  DWORD offset = stream_->HeaderSize();
  uint32_t i = 0;
  for (DWORD size = stream_->RecordSize(offset); size != 0; size = stream_->RecordSize(offset)) {
    *EntryOf(i, true) = offset;
    ++i;
    // The stream lets no record end past the end of the file, so the walk
    // only moves forward and ends.
    offset += size;
  }
  // The count is set last, so an exception during the walk leaves the store with no records
  // instead of a partial index.
  loaded_.Init(i);
  count_ = i;
}

void RecordStore::ReleaseEverything() noexcept {
  // Every loaded record goes whatever its use count: the bits are cleared
  // first, so that a reference record's destructor, which unloads the image
  // it used, finds that image no longer loaded and leaves it to this loop.
  for (uint32_t i = 0; i < count_; ++i) {
    if (!loaded_.Test(i)) continue;
    DrawRecord* object = LoadedObject(i);
    pages_[i / kEntriesPerPage][i % kEntriesPerPage] = object->offset();
    loaded_.Set(i, false);
    // Forgetting the cached pointer here keeps the delete after the loop from freeing the same
    // object twice.
    if (object == cached_image_) cached_image_ = nullptr;
    delete object;
  }
  // A cached image that nothing uses belongs to the index being forgotten.
  delete cached_image_;
  cached_image_ = nullptr;
}

void RecordStore::Close() {
  try {
    ReleaseEverything();
    loaded_.Init(0);
  } catch (...) {
    // closing never fails
  }
  // Cleared only after the release, whose loop runs up to count_. The index pages stay allocated
  // and the next Open overwrites their entries.
  count_ = 0;
}

uint16_t RecordStore::RecordType(uint32_t index) { return stream_->ReadTag(RecordOffset(index)); }

void RecordStore::RecordBounds(uint32_t index, RecordRect* out) {
  if (!out) throw rx::InvalidArg();
  *out = stream_->RecordBounds(RecordOffset(index));
}

void RecordStore::SetReadFlags(DWORD flags) {
  if (flags == read_flags_) return;
  // The cached image was made with the old flags and must not serve a later load. Records already
  // loaded keep the flags they were made with.
  DropCachedImage();
  read_flags_ = flags;
}

void RecordStore::DropCachedImage() noexcept {
  if (!cached_image_) return;
  DrawRecord* image = cached_image_;
  cached_image_ = nullptr;
  // The AddRef and Release pair reads the use count without changing it: an unused image goes 0,
  // 1, 0 and is deleted, while one with a single use goes 1, 2, 1 and stays.
  image->AddRef();
  // Still in use: the unload that drops its last use deletes it.
  if (image->Release() == 0) delete image;
}

DrawRecord* RecordStore::MakeRecord(uint16_t tag, DWORD offset, uint32_t index) {
  const uint8_t type = TagType(tag);
  const DrawRecordKind kind = RecordReaderTable::KindOf(type, TagSubKind(tag));
  // The cached image survives only a run of type 4 records; making a record of another type gives
  // it up.
  if (type != 4) DropCachedImage();
  RecordStream* s = stream_.get();
  DrawRecord* made = nullptr;
  switch (kind) {
    case DrawRecordKind::kBitBlt: made = new BitBltRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kPatBlt: made = new PatBltRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kOutput: made = new OutputRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kSetState: made = new SetStateRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kClearState: made = new ClearStateRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kStateOutput: made = new StateOutputRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kPixel: made = new PixelRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kPixelRect: made = new PixelRectRecord(offset, s, read_flags_); break;
    case DrawRecordKind::kSetDIBits: made = new SetDIBitsRecord(offset, s, read_flags_, conversion_); break;
    case DrawRecordKind::kStretchDIBits:
      // Dropped before the new image is made, so that a throwing constructor leaves no cached
      // image rather than a stale one.
      DropCachedImage();
      made = new StretchDIBitsRecord(offset, s, read_flags_, conversion_);
      cached_image_ = made;
      cached_index_ = index;
      break;
    case DrawRecordKind::kStretchDIBitsRef:
      made = new StretchDIBitsRefRecord(offset, s, read_flags_, this, index);
      break;
    case DrawRecordKind::kExtTextOut: made = new ExtTextOutRecord(offset, s, read_flags_); break;
  }
  if (!made) throw rx::OutOfRange();
  ++records_made_;
  return made;
}

int RecordStore::LoadRecord(uint32_t index) {
  if (index >= count_) throw rx::InvalidArg();
  Entry* entry = EntryOf(index, false);
  DrawRecord* object;
  if (loaded_.Test(index)) {
    object = LoadedObject(index);
  } else if (cached_image_ && cached_index_ == index) {
    object = cached_image_;
  } else {
    const DWORD offset = static_cast<DWORD>(*entry);
    const uint16_t tag = stream_->ReadTag(offset);
    // Tested before MakeRecord, which looks the type up in the reader table.
    if (TagType(tag) >= kRecordTypeCount) throw rx::OutOfRange();
    object = MakeRecord(tag, offset, index);
  }
  // Entry and bit change only once the object exists. If making it throws, the entry still holds
  // the offset and the load can be tried again.
  if (!loaded_.Test(index)) {
    *entry = reinterpret_cast<Entry>(object);
    loaded_.Set(index, true);
  }
  return object->AddRef();
}

void RecordStore::UnloadRecord(uint32_t index) {
  try {
    if (index >= count_ || !loaded_.Test(index)) return;
    DrawRecord* object = LoadedObject(index);
    if (object->Release() != 0) return;  // an image still in use
    *EntryOf(index, false) = object->offset();
    loaded_.Set(index, false);
    // The cached image stays alive with no uses, though its entry is an offset again; the next
    // LoadRecord of that index takes it up without reading the file. If it is no longer the cached
    // one, this is where it is deleted.
    if (object != cached_image_) delete object;
  } catch (...) {
    // unloading never fails
  }
}

void RecordStore::UnloadAll() {
  // Takes one use from each loaded record, so a record loaded twice can still be loaded
  // afterwards.
  for (uint32_t i = 0; i < count_; ++i) UnloadRecord(i);
}

const void* RecordStore::GetRecord(uint32_t index, DrawRecordKind* kind) {
  if (index >= count_ || !loaded_.Test(index) || !kind) throw rx::InvalidArg();
  return LoadedObject(index)->GetDrawData(kind);
}

JournalPageSource::JournalPageSource(ReplayJob* parent, const char* path, const DriverItems* items)
    : PageSource(parent), items_(items), store_(nullptr, path),
      prepass_(std::make_unique<PhotoPrepass>(store_, items)) {}

// The pre-pass goes first: its corrected images and contexts use the store.
JournalPageSource::~JournalPageSource() { prepass_.reset(); }

void JournalPageSource::Close() {
  // Same order as in the destructor: the corrected images must go while the store still has its
  // index.
  prepass_->Reset();
  store_.Close();
}

void JournalPageSource::PreparePage(HGLOBAL properties, PropertyLibraryBinder* library, int flag) {
  try {
    prepass_->Prepare(properties, library, flag);
  } catch (...) {
    store_.SetReadFlags(read_flags_);
    throw;
  }
  // The pre-pass reads records its own way; drawing reads them the source's.
  store_.SetReadFlags(read_flags_);
}

void JournalPageSource::SetReadFlags(DWORD flags) {
  // Kept here as well as in the store, because PreparePage needs the source's own flags to restore
  // after the pre-pass.
  read_flags_ = flags;
  store_.SetReadFlags(flags);
}

int JournalPageSource::LoadRecord(uint32_t index) {
  // Load, get and unload all ask Served first, so a use taken from the pre-pass is also given back
  // to it and not to the store.
  if (ImagePiece* piece = prepass_->Served(index)) return prepass_->Load(*piece);
  return store_.LoadRecord(index);
}

void JournalPageSource::UnloadRecord(uint32_t index) {
  if (ImagePiece* piece = prepass_->Served(index)) {
    prepass_->Unload(*piece);
    return;
  }
  store_.UnloadRecord(index);
}

void JournalPageSource::UnloadAll() {
  // Goes through this class's UnloadRecord and not the store's UnloadAll, which would pass over
  // the pieces the pre-pass serves.
  for (uint32_t i = 0; i < RecordCount(); ++i) UnloadRecord(i);
}

void JournalPageSource::SetBandRows(int32_t top, int32_t bottom) { prepass_->SetBandRows(top, bottom); }

const void* JournalPageSource::GetRecord(uint32_t index, DrawRecordKind* kind) {
  if (ImagePiece* piece = prepass_->Served(index)) return prepass_->Get(*piece, kind);
  return store_.GetRecord(index, kind);
}

}  // namespace tessaril
