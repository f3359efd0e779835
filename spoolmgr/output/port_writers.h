// The port writers: they take the printer data the output thread reads back
// from the sheet data files and hand it to the printer through the spool
// channel's printer calls. A writer opens the job's printer for raw data,
// starts one document whose output is the job's port, writes, paces itself
// against the printer queue, reports page progress and ends the document.
// The classes differ in buffering, in the document mode they ask for, in
// pacing, in progress and in what aborting does; CreatePortWriter chooses
// one per job.
//
// Also here: the printer tests that decide whether a job keeps restart data
// (the printer runs the driver package's own print processor), and the
// Windows 9x port-driver setting "ECB" that the buffered direct writer
// changes for the length of a document.
//
// Every write is continued until the channel has taken every byte; a write
// that takes nothing, or fails, fails the call (printer data is never
// dropped while success is reported).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bindings.h"
#include "output/output_job.h"

namespace varnokel {

class RestartData;

inline constexpr DWORD kPacingStep = 61440;
inline constexpr DWORD kPacingWindow = 30720;
inline constexpr DWORD kPortBufferBytes = 4096;
inline constexpr DWORD kPaceStepMs = 100;
inline constexpr DWORD kPaceStallMs = 5000;
// Print option flag: the data go straight to the port.
inline constexpr uint32_t kPrintStraightToPort = 0x10000;
// The document name is cut to what a 264-byte buffer holds.
inline constexpr size_t kDocumentNameBytes = 263;

// Document modes of StartChannelDoc.
inline constexpr DWORD kDocModeQueue = 0;
inline constexpr DWORD kDocModePort = 2;

// The names and settings one job's writer is made from.
struct PortJob {
  std::string printer;
  std::string document;
  std::string port;
  int port_kind = 100;
};

class PortWriter {
 public:
  PortWriter(const PortJob& job, OutputClock& clock);
  // Ends an open document and closes the printer.
  virtual ~PortWriter();
  PortWriter(const PortWriter&) = delete;
  PortWriter& operator=(const PortWriter&) = delete;

  // Opens the printer and starts the document: the job id, 0 on failure.
  virtual DWORD OpenDocument() { return 0; }
  // Finishes and ends the document and closes the printer: 1, or 0 when
  // what a buffering writer still held could not be written out, or the
  // channel did not end the document (it then stays open, so that the
  // next close tries its end again).
  virtual int CloseDocument();
  // Gives up the document as it is, ended or not, and closes the printer.
  void DiscardDocument();
  // Forgets what a buffering writer holds of a send that is given up (the
  // whole file goes again into a new document).
  virtual void DropBuffered() {}
  // 1 when every byte was accepted, 0 when a write failed.
  virtual int WriteData(const void*, DWORD) { return 0; }
  // The end of one send of a sheet data file.
  virtual int EndPage() { return 1; }
  // The job was stopped.
  virtual int AbortDocument() { return 0; }
  // Bytes of the current page that are through; 0 when there is no answer.
  virtual int GetPageProgress(int*) { return 0; }
  virtual int FlushData() { return 0; }
  // Writes at once, unbuffered and uncounted (restart records).
  virtual int WriteDirect(const void*, DWORD) { return 1; }
  // Waits while the printer queue lags too far behind.
  virtual int Pace() { return 1; }
  // Counts bytes that went out through WriteDirect.
  virtual int AddSentBytes(DWORD) { return 1; }
  virtual int MarkPage() { return 1; }
  virtual DWORD GetJobId() { return 0; }
  virtual uint32_t GetBytesWritten() { return 0; }
  virtual void SetRestartData(RestartData*) { restart_ = nullptr; }

  // Whether a document is open now (a failed write closes it; the next send
  // opens it again).
  bool document_open() const { return job_id_ != 0; }
  // The id of the document that is open, whatever the class answers through
  // GetJobId.
  DWORD document_id() const { return job_id_; }
  bool write_failed() const { return write_error_; }
  // Whether the last FlushData of a buffering writer failed to write out
  // its buffer.
  bool flush_failed() const { return flush_failed_; }
  const PortJob& job() const { return job_; }

 protected:
  // Clears the write-error flag and opens the printer; false when it
  // cannot be opened.
  bool OpenPrinter();
  // Starts the document in `mode`; its job id (0 when refused).
  DWORD StartDocument(DWORD mode);
  // Ends an open document: false when the channel refused (it stays open).
  bool EndDocument();
  void ClosePrinter();
  // Writes every byte through the channel, call after call; false when a
  // call fails or takes nothing. Sets the write-error flag unless the error
  // is ERROR_INVALID_PARAMETER.
  bool WriteAll(const void* data, DWORD length, DWORD* done = nullptr);
  // Writes the `*buffered` bytes of a buffer; what a failure left unwritten
  // stays at its front.
  bool WriteKeepingRest(std::vector<uint8_t>& buffer, DWORD* buffered);

  const SpoolChannelBinding& channel() const { return channel_; }
  HANDLE printer_handle() const { return printer_; }

  PortJob job_;
  OutputClock& clock_;
  RestartData* restart_ = nullptr;
  bool flush_failed_ = false;

 private:
  HANDLE printer_ = nullptr;
  DWORD job_id_ = 0;
  SpoolChannelBinding channel_;
  bool write_error_ = false;
};

// Through the printer queue, document mode 0, unbuffered.
class QueueWriter : public PortWriter {
 public:
  using PortWriter::PortWriter;
  DWORD OpenDocument() override;
  int CloseDocument() override;
  int WriteData(const void* data, DWORD length) override;
  int EndPage() override;
  int GetPageProgress(int* out) override;

 protected:
  DWORD Open(DWORD mode);
  uint32_t mark_ = 0;
  uint32_t count_ = 0;
};

// Straight to a local port: document mode 2, or mode 0 where the port
// refuses it.
class DirectWriter : public QueueWriter {
 public:
  using QueueWriter::QueueWriter;
  DWORD OpenDocument() override;
};

// Straight to a port of the Windows 9x list, in chunks of its buffer size,
// with the port driver's "ECB" setting changed while the document is open.
class BufferedDirectWriter : public PortWriter {
 public:
  BufferedDirectWriter(const PortJob& job, OutputClock& clock, DWORD buffer_bytes);
  ~BufferedDirectWriter() override;
  DWORD OpenDocument() override;
  int CloseDocument() override;
  void DropBuffered() override { buffered_ = 0; }
  int WriteData(const void* data, DWORD length) override;
  int EndPage() override;
  int GetPageProgress(int* out) override;
  int FlushData() override;
  int WriteDirect(const void* data, DWORD length) override;
  int MarkPage() override;
  DWORD GetJobId() override { return document_id(); }
  uint32_t GetBytesWritten() override { return count_; }

 private:
  // Writes out the buffer; false when that write failed.
  bool WriteBuffer();
  void RestoreSetting();

  uint32_t mark_ = 0;
  uint32_t count_ = 0;
  std::string driver_key_;
  bool setting_changed_ = false;
  uint8_t saved_setting_[12] = {};
  std::vector<uint8_t> buffer_;
  DWORD buffered_ = 0;
};

// Through the printer queue with a 4096-byte buffer, pacing itself against
// the queue's progress.
class PacedQueueWriter : public PortWriter {
 public:
  PacedQueueWriter(const PortJob& job, OutputClock& clock, DWORD step = kPacingStep, DWORD window = kPacingWindow,
                   DWORD buffer_bytes = kPortBufferBytes);
  DWORD OpenDocument() override;
  int CloseDocument() override;
  void DropBuffered() override { buffered_ = 0; }
  int WriteData(const void* data, DWORD length) override;
  int EndPage() override;
  int GetPageProgress(int* out) override;
  int FlushData() override;
  int WriteDirect(const void* data, DWORD length) override;
  int Pace() override;
  int AddSentBytes(DWORD n) override;
  int MarkPage() override;
  DWORD GetJobId() override { return document_id(); }
  uint32_t GetBytesWritten() override { return count_; }
  void SetRestartData(RestartData* restart) override { restart_ = restart; }

 protected:
  bool cancel_at_close_ = false;

 private:
  bool WriteBuffer();
  // The queue's progress of the document's job (bytes the printer has
  // taken); false without a job record.
  bool QueueProgress(uint32_t* out);

  uint32_t mark_ = 0;
  uint32_t count_ = 0;
  uint32_t paced_at_ = 0;
  DWORD step_;
  DWORD window_;
  DWORD buffer_size_;
  std::vector<uint8_t> buffer_;
  DWORD buffered_ = 0;
};

// The paced writer whose abort cancels the spooler's job at close.
class CancellingQueueWriter : public PacedQueueWriter {
 public:
  using PacedQueueWriter::PacedQueueWriter;
  int AbortDocument() override;
};

// Makes and opens the writer for the job: by its port kind, whether the
// data go straight to the port (print option flags 0x10000), whether
// restart data are kept and replay option 24. When the document opens, its
// job id goes to the job (SetOutputJobId) and the writer is returned; else
// none.
std::unique_ptr<PortWriter> CreatePortWriter(OutputJob& job, bool restart_enabled,
                                             OutputClock& clock = SystemOutputClock());

// The printer's print processor: false when the printer cannot be asked or
// prints directly (attribute 0x2).
bool GetPrintProcessor(const char* printer, std::string* out);
// Whether the printer runs the driver package's print processor (driver
// item 30 of the printer).
bool UsesDriverPrintProcessor(const char* printer);
// Whether the shared printer `name` ("\\server\share...") runs the driver
// package's print processor (driver item 30 of `printer`) and does not
// print directly.
bool SharedPrinterUsesDriverPrintProcessor(const char* name, const char* printer);

// The Windows 9x port driver's "ECB" value (a 12-byte REG_BINARY below
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\<driver>).
inline constexpr DWORD kPortSettingBytes = 12;
// The driver key of `port` (its name without a trailing ':') found through
// the configuration manager's list; empty when the port is not listed (as
// on every system but the Windows 9x family).
std::string FindPortDriverKey(const std::string& port);
// Clears bytes 4 to 6 of the port's setting when its byte 7 is 1 and the
// value has its 12 bytes: true, with the 12 bytes it had, when it was
// changed.
bool ChangePortSetting(const std::string& driver_key, uint8_t (&saved)[kPortSettingBytes]);
// Puts the saved bytes 4 to 6 back when byte 7 of the value is not 0 and it
// still has its 12 bytes.
void RestorePortSetting(const std::string& driver_key, const uint8_t (&saved)[kPortSettingBytes]);

}  // namespace varnokel
