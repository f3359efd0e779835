// Where the spool channel stand-in puts the documents it is given, and how a
// test makes its calls fail or write short.
//
// Documents: every StartChannelDoc takes the next free job id n (from 1) of
// the printer and writes a description file
//   <queue folder>\<printer>\<n>.JOB
// of "key=value" lines (Name, Output, Datatype, Mode, Data, Ended, Bytes);
// Ended is 0 until EndChannelDoc. The document's bytes go to its output file
// when the document names one (a name that does not end in ':', which would
// be a port), else to
//   <queue folder>\<printer>\<n>.PRN
// Data names the file that holds them. The queue folder is the Windows
// directory's SPOOL\PRINTERS, unless the store's "Folder" value names another.
//
// Store (registry):
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\SpoolChannel
//     "Folder"       REG_SZ     the queue folder
//     "FreeReleased" REG_DWORD  1: ReleaseDataFile deletes the sheet data
//                               file, as a channel that frees released files
//                               may (else the file is kept)
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\SpoolChannel\<printer>
//     "Fail<n>"      REG_DWORD  call n (1, 2, 3, 4, 7 or 9) fails with this
//                               last error ...
//     "After<n>"     REG_DWORD  ... once this many calls n of the channel
//                               succeeded (calls 2-9; 0 when missing)
//     "Short7"       REG_DWORD  WriteChannel takes at most this many bytes a
//                               call (0: it takes none and still succeeds)
//     "RefuseMode2"  REG_DWORD  1: StartChannelDoc refuses documents of mode 2
//                               (ERROR_NOT_SUPPORTED), as a port that cannot
//                               take them does
// The printer's values are read when a channel is opened. A backslash in a
// printer name is written as '/' in the key and as '_' in the folder name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace hadrumel {

inline constexpr char kChannelStoreKey[] = "SOFTWARE\\ORVIK\\SpoolChannel";

// Calls that can be made to fail, by ordinal.
inline constexpr int kChannelCalls[] = {1, 2, 3, 4, 7, 9};

std::string ChannelKey(const std::string& printer);

// `error` 0 removes the failure. The call fails after `after` successes of
// a channel opened from then on, `times` times (0: every time).
LONG SetChannelFailure(const std::string& printer, int call, DWORD error, DWORD after = 0, DWORD times = 0);
// `limit` < 0 removes the limit.
LONG SetWriteLimit(const std::string& printer, int limit);
LONG SetModeTwoRefused(const std::string& printer, bool refused);
LONG RemoveChannelPrinter(const std::string& printer);
// An empty folder goes back to the Windows directory's SPOOL\PRINTERS.
LONG SetQueueFolder(const std::string& folder);
// Whether ReleaseDataFile deletes the file it is given (read at each call).
LONG SetReleasedFilesFreed(bool freed);
bool ReleasedFilesFreed();

struct ChannelPrinter {
  DWORD fail[10] = {};   // by ordinal
  DWORD after[10] = {};
  DWORD times[10] = {};  // failures before the call succeeds again; 0: for ever
  int write_limit = -1;
  bool refuse_mode2 = false;
};
// Missing values stay as they are.
void ReadChannelPrinter(const std::string& printer, ChannelPrinter* out);

// The folder of the printer's documents (a Windows path, without a trailing
// backslash).
std::string PrinterFolder(const std::string& printer);

struct ChannelDocument {
  DWORD id = 0;
  std::string name;
  std::string output;
  std::string datatype;
  DWORD mode = 0;
  std::string data;  // the file holding the bytes
  bool ended = false;
  uint64_t bytes = 0;  // written so far (as of the last description)
};

// The printer's documents, ascending by id.
std::vector<ChannelDocument> ReadChannelDocuments(const std::string& printer);
// Document `id` of the printer; false when it has none of that id.
bool ReadChannelDocument(const std::string& printer, DWORD id, ChannelDocument* out);
// The bytes in a document's data file now (0 when it cannot be opened).
uint64_t DocumentDataSize(const ChannelDocument& document);
// The bytes of a document's data file; false when it cannot be read.
bool ReadDocumentBytes(const ChannelDocument& document, std::vector<uint8_t>* out);

// Used by the library: the description file's text and its path.
std::string DescriptionText(const ChannelDocument& document);
std::string DescriptionPath(const std::string& printer, DWORD id);
std::string QueueDataPath(const std::string& printer, DWORD id);

}  // namespace hadrumel
