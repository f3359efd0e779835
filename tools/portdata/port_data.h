// What reached a printer: a document the spool channel received, taken
// apart. A plain document is the printer data itself. A document of a job
// that kept restart data is a stream of restart records
// (include/records/restart_records.h): the reader follows it as the driver
// package's print processor would, reads the command file and the
// page-data files it names, checks every record, and gives back the data
// pieces in the order they reach the printer.
//
// The bytes come from outside (a spool folder, a queue): every length is
// checked against what is there, and a restart file is read only when it
// lies in the spool folder given and has a restart file's name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace portdata {

struct Record {
  uint32_t length_word = 0;  // as written: a data record's bit 31 marks a flush's end
  uint32_t kind = 0;
  uint32_t code = 0;
  uint32_t job_id = 0;
  std::string payload;
  size_t offset = 0;  // where the record starts in its stream or file
};

// The records of `bytes`, end to end; false, with the records before it and
// a text, at the first one that does not fit.
bool ParseRecords(const std::string& bytes, std::vector<Record>* out, std::string* error);

// An identity record's printer name; false when `r` is not a well-formed
// identity record.
bool ReadIdentity(const Record& r, std::string* printer);

struct Piece {
  uint32_t code = 0;  // the data record's code: the piece's class
  bool flush_end = false;
  std::string bytes;
};

struct PortData {
  bool restart = false;  // the document is a restart record stream
  int mode = 0;          // 1 page-data files, 2 inline (restart streams)
  std::string printer;
  uint32_t job_id = 0;
  bool to_queue = false;  // the begin command's second word is 2
  std::vector<Record> stream;
  std::string command_file;
  std::vector<std::string> page_files;
  std::vector<std::vector<uint32_t>> sheets;  // the words of each sheet command
  int page_ends = 0;
  bool job_end = false;
  bool cancelled = false;  // a cancel command, or the command file's cancel mark
  std::vector<Piece> pieces;
  // The pieces end to end; for a plain document the document itself.
  std::string printer_data;
};

// Reads a restart file by its path; false when it cannot be read.
using FileReader = std::function<bool(const std::string& path, std::string* bytes)>;

// Whether `path` names a restart file ("~ov" + a plain name + `extension`,
// without case) directly inside `folder` (a folder path with or without its
// trailing backslash, compared without case).
bool IsRestartFileName(const std::string& folder, const std::string& path, const char* extension);

// Takes a document apart. The restart files it names are read through
// `read` (only those that pass IsRestartFileName for `spool_folder`).
bool ReadPortData(const std::string& document, const std::string& spool_folder, const FileReader& read, PortData* out,
                  std::string* error);
// The same, reading the files of the Windows tree.
bool ReadPortData(const std::string& document, const std::string& spool_folder, PortData* out, std::string* error);

// A file of the Windows tree, whole.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// One line per record: kind, code, job id, length and what it says.
std::string DescribeRecords(const std::vector<Record>& records);

}  // namespace portdata
