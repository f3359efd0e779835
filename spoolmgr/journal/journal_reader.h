// The job's journal: a text file of key and value lines that the driver's
// front end writes into the printer's spool folder and appends to while the
// job is still spooled. The reader re-reads it whenever its size changed and
// answers every question the spool manager asks about the job; it also
// deletes a finished job's files and works through leftover lists.
//
// Failures never throw: each operation leaves a status and an empty text, 0
// or false. A reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace varnokel {

enum JournalStatus : uint32_t {
  kJournalOk = 0,
  kJournalFile = 1,      // cannot be found, opened or read; value, sheet or line not present
  kJournalMemory = 2,
  kJournalArgument = 3,
  kJournalHeader = 4,
};

// Key ids of the journal's lines.
enum JournalKeyId : uint16_t {
  kKeyHeader = 0,
  kKeySpoolPath = 1,
  kKeyPrinterName = 2,
  kKeyOutputFileName = 3,
  kKeyDrawObject = 4,
  kKeySpoolStartTime = 5,
  kKeySpoolEndTime = 6,
  kKeyEndOfJobHeader = 7,
  kKeyStartDocument = 10,
  kKeyDocumentName = 11,
  kKeySysSpoolDataType = 13,
  kKeySysPrintOption = 14,
  kKeyEndDocument = 15,
  kKeyStartSheet = 20,
  kKeyPrintSheetProperties = 21,
  kKeyDrawCommand = 22,
  kKeyDrawAttribute = 23,
  kKeyEndSheet = 24,
  kKeyNone = 0xFFFF,
};

inline constexpr char kJournalMagic[] = "ORVIK JOURNAL ";
inline constexpr char kJournalVersion[] = "VF0300 VC0500";

struct JournalItem {
  uint16_t id;
  std::string value;
};

// The key table in matching order; the first key that is a prefix of a line
// wins. Exposed for the journal writer's tests.
struct JournalKey {
  const char* text;
  uint16_t id;
};
extern const JournalKey kJournalKeys[18];

// The value rule of a stored line: leading blanks skipped, one pair of
// enclosing double quotes removed. A CR before the line's LF is dropped
// from the line before the rule is applied.
std::string JournalValue(const char* rest);

class JournalReader {
 public:
  explicit JournalReader(const std::string& path);

  JournalStatus status() const { return status_; }
  const std::string& path() const { return path_; }
  const std::vector<JournalItem>& items() const { return items_; }

  // Re-reads the file when its size changed: 1 when it was read.
  int Refresh();
  // The next value with `id` from the search cursor (restart: from the top,
  // after a Refresh). Not found: status 1 and the empty text.
  const std::string& GetValue(uint16_t id, bool restart);
  // The k-th value with `id` inside sheet n. `found` tells a missing sheet
  // apart (status 1 either way).
  const std::string& GetSheetValue(uint16_t id, int sheet, int occurrence, bool* found = nullptr);
  int FindSheet(int sheet) const;

  bool GetSpoolPath();
  const std::string& spool_path() const { return spool_path_; }
  const std::string& GetJournalPattern();
  // The spool folder, "\" and `name`; empty (status 3) when `name` is not a
  // plain file name, so that no journal line can point outside the folder.
  const std::string& MakeSpoolFilePath(const std::string& name);
  std::string GetSheetPropertiesPath(int sheet);
  std::string GetDrawObjectPath();
  SYSTEMTIME GetTime(uint16_t id);
  const std::string& GetTimeText(uint16_t id);
  const std::string& GetPaperText();
  const std::string& GetPaperSuffixText();
  uint32_t GetPrintOptionFlags();
  int GetSheetCount();
  int GetPageCount();
  int GetDrawCommandCount(int sheet);
  std::string GetDrawCommandPath(int sheet, int k);
  bool IsMonoAttribute(int sheet, int k);
  bool IsDibAttribute(int sheet, int k);
  std::string GetOutputPort();
  bool EndDocumentBeginsWith(const char* word);
  bool HasSheet();
  bool SamePort(JournalReader* other);
  bool StartsLaterThan(JournalReader* other);

  // Job files and leftover lists.
  int DeleteJobFiles();
  // After DeleteJobFiles: why the first file that stayed could not be
  // deleted ("Access is denied. (C:\SPOOL\~OV1.SJH)"), empty when every
  // file went or waits only for other jobs; whether the journal stayed.
  const std::string& deletion_failure() const { return deletion_failure_; }
  bool journal_left() const { return journal_left_; }
  // Whether the leftover list beside the journal names the journal: its
  // job left an earlier queue (printed or cancelled) and only its files
  // wait to be deleted.
  bool ListedAsLeftover() const;
  // Whether the journal lies in the folder its "SpoolPath=" names.
  bool LiesInSpoolFolder();
  int AddToLeftoverList(const std::string& path, const char* list_path = nullptr);
  // With `made`, tells whether the decrement was made (or there was no use
  // left to take); one that was not is owed, and the leftover list says so.
  bool UpdateUseCount(const std::string& path, bool decrement, bool* made = nullptr);
  int CleanUpLeftovers();
  int ProcessLeftoverList(const std::string& list_path);
  bool IsDrawObjectFile(const std::string& path);

  // Whether `name` names a file directly inside a folder: no separators, no
  // drive and not "." or "..".
  static bool IsPlainFileName(const std::string& name);

 private:
  bool ReadFileItems();
  bool HeaderOk() const;
  bool AttributeSet(int sheet, int k, const char* word);
  const std::string& PaperText(int kind, std::string& cache);
  std::string SpoolFolderOfJournal() const;

  JournalStatus status_ = kJournalOk;
  std::vector<JournalItem> items_;
  size_t cursor_ = 0;
  std::string path_;
  std::string path_buffer_;
  std::string start_time_text_;
  std::string end_time_text_;
  std::string spool_path_;
  std::string pattern_;
  std::string paper_text_;
  std::string paper_suffix_text_;
  std::string scratch_;  // the text of computed answers handed out by reference
  uint32_t size_read_ = 0;
  std::string deletion_failure_;
  bool journal_left_ = false;
  bool list_failed_ = false;
};

}  // namespace varnokel
