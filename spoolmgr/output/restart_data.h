// Restart data: when a job's printer runs the driver package's own print
// processor, the output thread wraps every data piece and every page and job
// boundary in a restart record (include/records/restart_records.h) and hands
// the print processor, through the printer data stream, the paths of files
// in the spool folder that hold the records: one command file ("~ov" +
// unique + ".cmd") per job and page-data files ("~ov" + unique + ".ptd"), a
// new one after every 5,120,000 bytes, so that it can send a page again.
// When the print processor runs on another machine (a shared network
// printer) the data records travel inline in the printer data stream.
//
// At the start of every job the restart files that earlier jobs of the same
// printer left are deleted, once the spooler says their job is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/output_job.h"
#include "platform/win32.h"
#include "records/restart_records.h"

namespace varnokel {

class PortWriter;

// A new page-data file is begun once the current one holds more than this.
inline constexpr uint64_t kPageFileSplitBytes = 5120000;
inline constexpr DWORD kRestartFileBuffer = 4096;
inline constexpr DWORD kSpoolFolderStepMs = 100;
// How often a restart file's name is drawn before its creation gives up.
inline constexpr int kRestartNameTries = 16;
// The class word of command records (the data pieces carry their class).
inline constexpr int32_t kCommandClassWord = -4;

// Restart modes.
inline constexpr int kRestartFiles = 1;
inline constexpr int kRestartInline = 2;

// Where records are written: a restart file, or the printer data stream.
class RestartTarget {
 public:
  virtual ~RestartTarget() = default;
  virtual bool Write(const void* data, DWORD length) = 0;
  // Writes out what is buffered.
  virtual bool Flush() = 0;
  virtual bool CloseFile() = 0;
  virtual const std::string& Name() const = 0;
  // Bytes that reached the disk (buffered bytes not counted).
  virtual uint64_t BytesWritten() const = 0;
};

// A command or page-data file in the spool folder, shared for reading and
// writing so that the print processor can read it while it grows.
class RestartFile : public RestartTarget {
 public:
  RestartFile() = default;
  ~RestartFile() override;
  RestartFile(const RestartFile&) = delete;
  RestartFile& operator=(const RestartFile&) = delete;

  // Creates a new file "<prefix><unique><extension>" in `folder` (which ends
  // in a backslash), buffered.
  bool CreateTemp(const std::string& folder, const char* prefix, const char* extension);
  // Opens an existing file for reading and writing, unbuffered.
  bool OpenExisting(const std::string& path);
  // Fails unless all `length` bytes were read.
  bool Read(void* out, DWORD length);
  bool SeekEnd();
  // Opens the file again by its name, appends the cancel mark and closes it.
  bool AppendCancelMark();

  bool Write(const void* data, DWORD length) override;
  bool Flush() override;
  bool CloseFile() override;
  const std::string& Name() const override { return path_; }
  uint64_t BytesWritten() const override { return written_; }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Bytes buffered and not yet on the disk.
  DWORD buffered() const { return buffered_; }

 private:
  // Writes at once; `done` gets the bytes that reached the file.
  bool WriteThrough(const void* data, DWORD length, DWORD* done);
  // Appends to the buffer what a failed write left (the buffer grows).
  void Keep(const uint8_t* data, DWORD length);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string path_;
  std::vector<uint8_t> buffer_;
  DWORD buffered_ = 0;
  uint64_t written_ = 0;
};

// Hands every record to the port writer (WriteDirect), inline in the
// printer data stream.
class InlineForwarder : public RestartTarget {
 public:
  explicit InlineForwarder(PortWriter& writer) : writer_(writer) {}
  bool Write(const void* data, DWORD length) override;
  bool Flush() override { return true; }
  bool CloseFile() override { return true; }
  const std::string& Name() const override { return name_; }
  uint64_t BytesWritten() const override { return 0; }

 private:
  PortWriter& writer_;
  std::string name_;
};

class RestartData {
 public:
  explicit RestartData(OutputJob& job, uint64_t split_bytes = kPageFileSplitBytes);
  ~RestartData();
  RestartData(const RestartData&) = delete;
  RestartData& operator=(const RestartData&) = delete;

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  int mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }
  // The port writer and the job id of its document.
  void SetWriter(PortWriter* writer, DWORD job_id) {
    writer_ = writer;
    job_id_ = job_id;
  }
  bool cancelled() const { return cancelled_; }
  // The system error of the first record write that failed, 0 while none.
  DWORD first_error() const { return first_error_; }
  const std::string& command_file() const { return command_file_.Name(); }

  // The job's printer name; false when it cannot be had.
  bool FetchPrinterName();
  // The journal's folder, asked again every 100 ms while it is empty; false
  // when the job stops first.
  bool FetchSpoolFolder(OutputClock& clock = SystemOutputClock());

  // The stream's head (identity, restart-data begin) and the command file.
  int OpenRestartData();
  // One record (header and payload) to the current target, made first when
  // there is none. `class_word`: the data class of a data record's piece,
  // or kCommandClassWord.
  int WriteDataRecord(const uint8_t* record, size_t bytes, int32_t class_word);
  // A data piece of reader class `data_class` as a data record; `flush_end`
  // when the piece ended a flush of page data.
  int WritePiece(int16_t data_class, const uint8_t* piece, uint32_t length, bool flush_end);
  // The sheet command, straight to the port writer (printer queues only).
  int WriteSheetRecord();
  int EndPageRecord();
  int ClosePageFile();
  // Once per job: the cancel mark in the command file, the cancel command
  // in the stream (printer queues), and the spooler's job cancelled when a
  // record write failed on a port of the Windows 9x list.
  void CancelRestart();
  int CloseRestartData();
  // Deletes the finished restart files that earlier jobs of this printer
  // left in the spool folder.
  void DeleteLeftovers();

 private:
  bool WriteToWriter(const uint8_t* record, size_t bytes);
  bool MakeTarget();
  int Fail();
  // Closes and deletes a command file the print processor never heard of; 0.
  int DropCommandFile();
  bool IsFinishedRestartFile(const std::string& path, uint32_t code);
  bool IsJobGone(const std::string& record_printer, DWORD job_id);
  std::vector<uint8_t> Command(uint32_t code, const std::vector<uint32_t>& words) const;
  std::vector<uint8_t> PathCommand(uint32_t code, const std::string& path) const;

  OutputJob& job_;
  uint64_t split_bytes_;
  bool enabled_ = false;
  bool cancelled_ = false;
  // The stream's end was written (or tried): no record may follow it.
  bool closed_ = false;
  int mode_ = kRestartFiles;
  DWORD job_id_ = 0;
  PortWriter* writer_ = nullptr;
  std::vector<uint8_t> data_record_;
  uint8_t identity_[restart_record::kIdentityBytes] = {};
  uint8_t page_end_[restart_record::kHeaderBytes] = {};
  uint8_t file_end_[restart_record::kHeaderBytes] = {};
  RestartFile command_file_;
  bool command_file_named_ = false;  // the print processor was told of it
  bool mark_owed_ = false;           // the cancel mark could not be written yet
  std::unique_ptr<RestartTarget> target_;
  std::string spool_folder_;
  std::string printer_;
  DWORD first_error_ = 0;
};

}  // namespace varnokel
