/*
 * Keeps one sheet's files, page sources and tile progress until the record is destroyed. The
 * constructor reads the property file to size the path, source and tile lists; AddFile then fills
 * the paths in order, and the first one gives the base for the data file names. Page sources open
 * on first request and close when the replay count reaches zero, while the output count decides
 * when data files are handed back. The destructor deletes the files the record still names, so
 * ForgetJournalFiles has to run first when the journal's files must survive.
 */
#include "controller/sheet_record.h"

#include <algorithm>
#include <cstring>

#include "records/spool_file_header.h"
#include "base/ui_text.h"

namespace varnokel {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void ReleaseThroughChannel(const char* path) {
  // The channel library is loaded for the call only: records outlive no
  // binding of their own.
  SpoolChannelBinding channel;
  channel.ReleaseDataFile(path);
}

// Index 0 gives the base plus ".prn", and 42 gives the base plus ".042". An empty base or an index
// outside the range gives an empty name.
std::string DataFileName(const std::string& base, int index) {
  if (base.empty() || index < 0 || index > kMaxCopyIndex) return std::string();
  if (index == 0) return base + ".prn";
  char digits[4] = {static_cast<char>('0' + index / 100), static_cast<char>('0' + index / 10 % 10),
                    static_cast<char>('0' + index % 10), 0};
  return base + "." + digits;
}

}  // namespace

bool WriteBlankSheetFile(const std::string& spool_folder, std::string* path, int tries) {
  uint8_t header[spool_file::kHeaderBytes];
  spool_file::Encode(spool_file::DrawCommandHeader(), header);
  for (int attempt = 0; attempt < tries; ++attempt) {
    char temp[MAX_PATH] = {};
    if (GetTempFileNameA(spool_folder.c_str(), "~OV", 0, temp) == 0) continue;
    std::string name = temp;
    if (name.size() < 3) {
      DeleteFileA(temp);
      continue;
    }
    name.replace(name.size() - 3, 3, "sdc");
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The temporary file stays until the new file exists, so its name is not handed out again
    // meanwhile. CREATE_NEW makes the attempt fail rather than overwrite a file already there.
    DeleteFileA(temp);
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, header, sizeof(header), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure too: the partial file is removed and the next attempt
    // takes a new name.
    if (!ok || written != sizeof(header)) {
      DeleteFileA(name.c_str());
      continue;
    }
    *path = name;
    return true;
  }
  return false;
}

SheetRecord::SheetRecord(const SheetRecordArgs& args, ReleaseFn release)
    : engine_(args.engine),
      properties_(args.properties),
      replay_job_(args.replay_job),
      release_(release ? release : ReleaseThroughChannel),
      property_file_(args.property_file),
      replay_uses_(args.replay_uses),
      output_uses_(args.output_uses),
      side_flags_(args.side_flags) {
  // This block serves the constructor only and is released at its end; GetPropertyBlock creates
  // the one the record keeps.
  HGLOBAL block = properties_ ? properties_->CreateProperties(property_file_.c_str()) : nullptr;
  if (block) {
    int32_t per_sheet = 1;
    properties_->GetOption(block, 3, 1, &per_sheet, 4);
    // For example, -9 gives nine tiles, -40 is cut to 25, 4 gives four pages on one tile, and 0
    // counts as one page.
    if (per_sheet < 0) {
      // A poster of -n tiles, one page per sheet. The placements answer holds
      // 25 tiles, so no more are taken.
      tiles_ = per_sheet < -kMaxTiles ? kMaxTiles : -per_sheet;
      pages_per_sheet_ = 1;
    } else {
      pages_per_sheet_ = per_sheet > 0 ? per_sheet : 1;
    }
    if (tiles_ > 1) {
      uint8_t placements[kPlacementsAnswerBytes] = {};
      properties_->GetOption(block, 4, 1, placements, sizeof(placements));
      enabled_tiles_ = 0;
      for (int i = 0; i < tiles_; ++i) {
        // Only the first four bytes of a placement matter here: nonzero enables the tile. Tile 2
        // is read at offset 168, and 25 tiles fill the buffer exactly.
        tile_enabled_[i] = Le32(placements + i * kPlacementBytes) != 0;
        enabled_tiles_ += tile_enabled_[i];
      }
    }
    uint8_t option25[16] = {};
    properties_->GetOption(block, 25, 1, option25, sizeof(option25));
    option25_[0] = Le16(option25 + 12);
    option25_[1] = Le16(option25 + 0);
    option25_[2] = Le16(option25 + 8);
  }
  // The two-page flag overrides whatever count the property file gave, so it has to be applied
  // before the slots are sized.
  if (side_flags_ & kSideTwoPages) pages_per_sheet_ = 2;
  // With two pages per sheet and three files named there are three slots. The minimum of one keeps
  // the lists from starting empty.
  const size_t slots = static_cast<size_t>(std::max({pages_per_sheet_, args.files_named, 1}));
  paths_.assign(slots, std::string());
  sources_.assign(slots, nullptr);
  blank_.assign(slots, false);
  tile_bytes_.assign(static_cast<size_t>(args.tile_slots > 0 ? args.tile_slots : tiles_), 0);
  if (block) properties_->ReleaseProperties(block);
}

// Sources close before the files they were opened from are deleted. Paths cleared beforehand are
// skipped, which is how a file is kept.
SheetRecord::~SheetRecord() {
  ClosePageSources();
  DeleteDrawCommandFiles();
  if (!base_name_.empty()) ReleaseDataFiles();
  if (block_ && properties_) properties_->ReleaseProperties(block_);
  if (!property_file_.empty()) DeleteFileA(property_file_.c_str());
}

bool SheetRecord::AddFile(const std::string& path, bool blank) {
  if (file_count_ >= capacity()) return false;
  // Dropping four characters turns "a.sdc" into "a". A shorter path leaves the base empty, and
  // then no data file names are made.
  if (file_count_ == 0) base_name_ = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0);
  blank_[static_cast<size_t>(file_count_)] = blank;
  paths_[static_cast<size_t>(file_count_)] = path;
  ++file_count_;
  return true;
}

const std::string& SheetRecord::file_path(int index) const {
  static const std::string kNone;
  return index >= 0 && index < capacity() ? paths_[static_cast<size_t>(index)] : kNone;
}

bool SheetRecord::IsBlank(int index) const {
  if (index < 0 || index >= file_count_ || index >= capacity()) return true;
  return blank_[static_cast<size_t>(index)];
}

// Fills at most capacity() entries and leaves the rest of the array untouched. The answer is 1
// even if an entry ends up null.
int SheetRecord::OpenPageSourcesFor(HREPLAYJOB job, HREPLAYSOURCE* out, int count,
                                    std::vector<std::string>* unopened) const {
  if (paths_.empty() || !out) return 0;
  const int n = std::min(count, capacity());
  for (int i = 0; i < n; ++i) {
    HREPLAYSOURCE source = nullptr;
    // A blank or missing file, or one the engine cannot open, is an empty page.
    if (!IsBlank(i) && engine_) {
      const std::string& path = paths_[static_cast<size_t>(i)];
      // Clears an older error code, so that the reason reported below does not come from an
      // earlier, unrelated call.
      SetLastError(0);
      source = engine_->OpenJournal(job, path.c_str());
      if (!source && unopened) {
        // The system's reason when a call of the system failed, else the
        // file is no drawing-command file the engine can read.
        const DWORD why = GetLastError();
        unopened->push_back(SystemErrorText(why != 0 ? why : ERROR_INVALID_DATA, path));
      }
    }
    if (!source && engine_) source = engine_->OpenJournal(job, nullptr);
    out[i] = source;
  }
  return 1;
}

int SheetRecord::GetPageSources(HREPLAYSOURCE* out, int count, std::vector<std::string>* unopened) {
  // The list is emptied once the sources are closed or detached, so a later request gets 0 instead
  // of reopening them.
  if (sources_.empty()) return 0;
  if (!sources_open_) {
    // All slots open here whatever count was asked for, so a later call with a larger count finds
    // them ready.
    OpenPageSourcesFor(replay_job_, sources_.data(), capacity(), unopened);
    sources_open_ = true;
  }
  if (!out) return 0;
  const int n = std::min(count, capacity());
  for (int i = 0; i < n; ++i) out[i] = sources_[static_cast<size_t>(i)];
  return 1;
}

// The block is created once and stays owned by the record. The side flags are written into it only
// at creation, and a failed creation is tried again on the next call.
HGLOBAL SheetRecord::GetPropertyBlock() {
  if (!block_ && properties_) {
    block_ = properties_->CreateProperties(property_file_.c_str());
    if (block_ && (side_flags_ & kSideBack)) {
      const int32_t one = 1;
      properties_->SetOption(block_, 6, 1, &one, 4);
    }
    if (block_ && (side_flags_ & kSideFinalBlank)) {
      const int32_t two = 2, one = 1;
      properties_->SetOption(block_, 7, 1, &two, 4);
      properties_->SetOption(block_, 8, 1, &one, 4);
    }
  }
  return block_;
}

HGLOBAL SheetRecord::CopyPropertyBlock() {
  HGLOBAL block = GetPropertyBlock();
  return block ? properties_->CopyProperties(block) : nullptr;
}

BandProgress::Position SheetRecord::BandPosition(uint32_t bytes_sent, int tile) const {
  if (tile != tile_being_redrawn_ && tile >= 0 && tile < tile_slot_count()) {
    if (const uint32_t size = tile_bytes_[static_cast<size_t>(tile)]) {
      // Dividing the size first avoids a product that could overflow 32 bits. For a tile of 50000
      // bytes q is 50, so 25000 bytes sent gives 500 of 1000.
      const uint32_t q = size / 1000;
      uint32_t value = q ? bytes_sent / q : 0;
      if (value > 1000) value = 0;
      return {static_cast<int32_t>(value), 1000};
    }
  }
  return bands_.PositionOf(bytes_sent);
}

void SheetRecord::MarkTileDrawn(int tile) {
  if (tile < 0 || tile >= tile_slot_count()) return;
  // Zero means not drawn, so a tile that produced no bytes is stored as 1.
  tile_bytes_[static_cast<size_t>(tile)] = bands_.last_bytes() ? bands_.last_bytes() : 1;
}

bool SheetRecord::IsTileDrawn(int tile) const {
  return tile >= 0 && tile < tile_slot_count() && tile_bytes_[static_cast<size_t>(tile)] != 0;
}

std::string SheetRecord::SheetDataFile(int index) {
  std::string name = DataFileName(base_name_, index);
  // Remembers the highest copy named, because the release loops run from 0 up to it, including
  // indexes nobody asked for.
  if (!name.empty() && index > highest_copy_index_) highest_copy_index_ = index;
  return name;
}

void SheetRecord::ClosePageSources() {
  if (sources_open_ && engine_) {
    for (HREPLAYSOURCE& s : sources_) {
      if (s) engine_->CloseJournal(s);
      s = nullptr;
    }
  }
  sources_open_ = false;
  sources_.clear();
}

void SheetRecord::DeleteDrawCommandFiles() {
  for (std::string& path : paths_) {
    if (!path.empty()) DeleteFileA(path.c_str());
    path.clear();
  }
  paths_.clear();
}

void SheetRecord::ReleaseDataFiles() {
  for (int i = 0; i <= highest_copy_index_; ++i) {
    const std::string name = DataFileName(base_name_, i);
    if (!name.empty()) release_(name.c_str());
  }
}

// Clearing a path takes it out of the destructor's deletion. The base name stays, so data files
// are still handed back.
void SheetRecord::ForgetJournalFiles() {
  for (int i = 0; i < file_count_ && i < capacity(); ++i)
    if (!blank_[static_cast<size_t>(i)]) paths_[static_cast<size_t>(i)].clear();
  property_file_.clear();
}

void SheetFilesToRelease::Release() {
  for (HREPLAYSOURCE s : sources)
    if (s && engine) engine->CloseJournal(s);
  for (const std::string& name : data_files)
    if (release_data_file) release_data_file(name.c_str());
  // With the lists emptied, a second call closes and releases nothing.
  sources.clear();
  data_files.clear();
}

// Ownership of the handles moves to the caller's structure; emptying the list here keeps the
// destructor from closing them again.
void SheetRecord::DetachPageSources(SheetFilesToRelease* files) {
  files->engine = engine_;
  if (sources_open_) {
    for (HREPLAYSOURCE s : sources_)
      if (s) files->sources.push_back(s);
  }
  sources_open_ = false;
  sources_.clear();
}

// The drawing-command files are not deleted here: a job whose printing
// fails later is printed again from its start, and a sheet without its file
// would print empty. They go with the record (ClearJob), or stay with the
// journal of a job that failed (ForgetJournalFiles).
void SheetRecord::ReplaySideDone(SheetFilesToRelease* files) {
  // A count may start at zero, and decrementing the unsigned value would wrap it to a huge number.
  if (replay_uses_ == 0) return;
  // The engine's open journals go as soon as no drawing needs them: a long
  // job holds no handle per sheet.
  if (--replay_uses_ == 0) DetachPageSources(files);
}

void SheetRecord::OutputSideDone(SheetFilesToRelease* files) {
  if (output_uses_ == 0) return;
  // With two output uses the first call only counts down; the second queues the names, and
  // Release() hands them back.
  if (--output_uses_ == 0) {
    if (!base_name_.empty()) {
      files->release_data_file = release_;
      for (int i = 0; i <= highest_copy_index_; ++i) files->data_files.push_back(DataFileName(base_name_, i));
    }
  }
}

void SheetRecord::ReplaySideDone() {
  SheetFilesToRelease files;
  ReplaySideDone(&files);
  files.Release();
}

void SheetRecord::OutputSideDone() {
  SheetFilesToRelease files;
  OutputSideDone(&files);
  files.Release();
}

// Zeroing the slot makes IsTileDrawn answer false. Noting the tile keeps BandPosition on the band
// table even after MarkTileDrawn stores a new size.
void SheetRecord::ResetTileForRedrawing(int tile) {
  if (tile >= 0 && tile < tile_slot_count()) tile_bytes_[static_cast<size_t>(tile)] = 0;
  bands_.Clear();
  tile_being_redrawn_ = tile;
}

}  // namespace varnokel
