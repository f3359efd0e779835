// One sheet of a job as the spool manager keeps it: its print-property file
// and block, its drawing-command files and the replay engine's page sources
// for them, its poster tiles, the names of the sheet data files its printed
// copies are spooled into, the printer-data bytes per band of the drawing in
// progress, and the two use counts that decide when its page sources close
// and its sheet data files are handed back. Its drawing-command files stay
// until the record goes with its job: a job whose printing failed is printed
// again from its start, and needs every sheet's.
// Records are made, stepped and destroyed under the job controller's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/band_progress.h"
#include "base/bindings.h"
#include "platform/win32.h"

namespace varnokel {

// Side flags of a sheet.
inline constexpr uint32_t kSideFront = 0x1;
inline constexpr uint32_t kSideBack = 0x2;
inline constexpr uint32_t kSideTwoPages = 0x4;
inline constexpr uint32_t kSideFinalBlank = 0x8;

inline constexpr int kMaxTiles = 25;
inline constexpr int kPlacementBytes = 84;
inline constexpr int kPlacementsAnswerBytes = 2100;
// Sheet data file names have three digits: copies 1000 and above have none.
inline constexpr int kMaxCopyIndex = 999;
// How often a blank sheet file is tried before the job gives up.
inline constexpr int kBlankSheetTries = 16;

// Writes a header-only drawing-command file into `spool_folder` under a new
// "~OV....sdc" name: true and the path, or false when no name could be
// created in `tries` tries.
bool WriteBlankSheetFile(const std::string& spool_folder, std::string* path, int tries = kBlankSheetTries);

// What a record gives up when a side is done with it, taken under the
// controller's lock and closed and deleted after leaving it.
struct SheetFilesToRelease {
  const ReplayEngineBinding* engine = nullptr;
  std::vector<HREPLAYSOURCE> sources;
  std::vector<std::string> data_files;    // sheet data files, handed back to the channel
  void (*release_data_file)(const char* path) = nullptr;
  // Closes the page sources and hands the data files back; empties the
  // lists.
  void Release();
};

struct SheetRecordArgs {
  const ReplayEngineBinding* engine = nullptr;
  const PropertiesBinding* properties = nullptr;
  HREPLAYJOB replay_job = nullptr;
  std::string property_file;
  uint32_t replay_uses = 1;
  uint32_t output_uses = 1;
  int tile_slots = 0;  // 0: as many as the sheet has tiles
  uint32_t side_flags = 0;
  // How many drawing-command files the journal names for the sheet: the
  // record holds at least this many, and at least its pages per sheet.
  int files_named = 0;
};

class SheetRecord {
 public:
  // Hands a sheet data file back to the spool channel; the default loads the
  // channel library for the call (ordinal 106).
  using ReleaseFn = void (*)(const char* path);

  explicit SheetRecord(const SheetRecordArgs& args, ReleaseFn release = nullptr);
  ~SheetRecord();
  SheetRecord(const SheetRecord&) = delete;
  SheetRecord& operator=(const SheetRecord&) = delete;

  // Adds the next drawing-command file; false, adding nothing, when the
  // record is full.
  bool AddFile(const std::string& path, bool blank);
  int file_count() const { return file_count_; }
  int capacity() const { return static_cast<int>(paths_.size()); }
  const std::string& file_path(int index) const;
  // 1 for an index at or beyond the file count, else the file's blank flag.
  bool IsBlank(int index) const;

  // Opens every page source on first use and copies them into `out`
  // (capacity() entries); 0 when the record has no page sources.
  // `unopened`, when given, gets why each file the engine could not open
  // (drawn as an empty page) failed, when this call opened the sources.
  int GetPageSources(HREPLAYSOURCE* out, int count, std::vector<std::string>* unopened = nullptr);
  // The same sources opened for another replay job, owned by the caller.
  int OpenPageSourcesFor(HREPLAYJOB job, HREPLAYSOURCE* out, int count,
                         std::vector<std::string>* unopened = nullptr) const;

  HGLOBAL GetPropertyBlock();
  HGLOBAL CopyPropertyBlock();

  int RecordBandProgress(const int band[2], uint32_t bytes) { return bands_.Record(band[0], band[1], bytes); }
  BandProgress::Position BandPosition(uint32_t bytes_sent, int tile) const;
  void MarkTileDrawn(int tile);
  bool IsTileDrawn(int tile) const;
  void set_tile_being_redrawn(int tile) { tile_being_redrawn_ = tile; }
  // The tile is drawn again: its recorded size and the band table go, and
  // its progress is taken from the new drawing's bands.
  void ResetTileForRedrawing(int tile);
  const BandProgress& band_progress() const { return bands_; }
  BandProgress& band_progress() { return bands_; }

  // The name of copy `index`'s sheet data file (empty outside 0..999).
  std::string SheetDataFile(int index);
  int highest_copy_index() const { return highest_copy_index_; }

  // A side is done with the sheet: when the replay side is, for the last
  // time, its page sources close; when the output side is, its sheet data
  // files are handed back. The drawing-command files stay for the record's
  // end.
  void ReplaySideDone();
  void OutputSideDone();
  // The same, handing what is to be closed and released to the caller.
  void ReplaySideDone(SheetFilesToRelease* files);
  void OutputSideDone(SheetFilesToRelease* files);
  // The record goes without the journal's files: one given up before it was
  // listed (they stay for the record made in its place), or one of a job
  // whose printing failed (they stay for its next run). The property file
  // stays too; blank sheet files, which nobody else names, are still
  // deleted.
  void ForgetJournalFiles();

  const std::string& base_name() const { return base_name_; }
  const std::string& property_file() const { return property_file_; }
  uint32_t replay_uses_left() const { return replay_uses_; }
  uint32_t output_uses_left() const { return output_uses_; }
  int pages_per_sheet() const { return pages_per_sheet_; }
  int tiles() const { return tiles_; }
  int enabled_tiles() const { return enabled_tiles_; }
  void set_enabled_tiles(int n) { enabled_tiles_ = n; }
  bool IsTileEnabled(int tile) const { return tile >= 0 && tile < kMaxTiles && tile_enabled_[tile]; }
  int tile_slot_count() const { return static_cast<int>(tile_bytes_.size()); }
  uint32_t side_flags() const { return side_flags_; }
  const uint16_t* option25_words() const { return option25_; }
  bool all_monochrome() const { return all_monochrome_; }
  bool any_image() const { return any_image_; }
  void set_colour_attributes(bool all_monochrome, bool any_image) {
    all_monochrome_ = all_monochrome;
    any_image_ = any_image;
  }

 private:
  void ClosePageSources();
  void DeleteDrawCommandFiles();
  void DetachPageSources(SheetFilesToRelease* files);
  void ReleaseDataFiles();

  const ReplayEngineBinding* engine_;
  const PropertiesBinding* properties_;
  HREPLAYJOB replay_job_;
  ReleaseFn release_;
  std::vector<std::string> paths_;
  std::vector<HREPLAYSOURCE> sources_;
  std::vector<bool> blank_;
  bool sources_open_ = false;
  std::string base_name_;
  std::string property_file_;
  uint32_t replay_uses_;
  uint32_t output_uses_;
  int file_count_ = 0;
  std::vector<uint32_t> tile_bytes_;
  HGLOBAL block_ = nullptr;
  int highest_copy_index_ = 0;
  int tile_being_redrawn_ = -1;
  bool all_monochrome_ = false;
  bool any_image_ = true;
  BandProgress bands_;
  int pages_per_sheet_ = 1;
  int tiles_ = 1;
  int enabled_tiles_ = 1;
  bool tile_enabled_[kMaxTiles] = {true};
  uint16_t option25_[3] = {};
  uint32_t side_flags_;
};

}  // namespace varnokel
