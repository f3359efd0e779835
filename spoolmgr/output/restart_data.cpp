/*
 * Wraps a print job's data pieces and page and job boundaries in records and sends them either to
 * files in the spool folder or inline into the printer data stream. OpenRestartData writes the
 * stream's head and the command file, and needs the writer, job id, mode, printer name and folder
 * set before it. After that each record except the sheet command goes through WriteDataRecord,
 * which makes a target on demand and starts a new page file once one has grown past the split
 * size. RestartFile buffers its records and keeps what a failed write left, so that later flushes
 * can retry in order. CancelRestart and CloseRestartData share the flags that decide whether a
 * cancel mark is still owed and whether records may still follow.
 */
#include "output/restart_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/channel_query.h"
#include "output/port_writers.h"
#include "output/print_data_reader.h"
#include "records/channel_records.h"

namespace varnokel {

namespace rr = restart_record;

namespace {

const OutputModeRecord kQueryMode{kOutputModeVersion, 1};
// GetTempFileNameA uses no more than three characters of a prefix, so this one appears whole in
// the names and the search pattern of DeleteLeftovers matches them.
constexpr char kPrefix[] = "~ov";
constexpr char kCommandExtension[] = ".cmd";
constexpr char kPageExtension[] = ".ptd";
// First payload room of data_record_; WritePiece enlarges the record for a longer piece.
constexpr uint32_t kInitialPayload = 65536;

std::vector<uint8_t> Header(uint32_t length, uint32_t kind, uint32_t code, uint32_t job_id) {
  std::vector<uint8_t> bytes(rr::kHeaderBytes);
  rr::EncodeHeader(rr::Header{length, kind, code, job_id}, bytes.data());
  return bytes;
}

// Page data has no case of its own: it takes the default, as would a class that is not listed.
uint32_t DataCode(int16_t data_class) {
  switch (data_class) {
    case kClassJobStart:
      return rr::kDataJobStart;
    case kClass2:
      return rr::kDataClass2;
    case kClassPageEnd:
      return rr::kDataPageEnd;
    case kClassJobEnd:
      return rr::kDataJobEnd;
    default:
      return rr::kDataPage;
  }
}

}  // namespace

// --- restart files -------------------------------------------------------------

RestartFile::~RestartFile() { CloseFile(); }

// With 0 as its number, GetTempFileNameA creates an empty placeholder file, which reserves a
// unique name. The real file takes that name with its extension exchanged: "~ov1A2B.tmp" becomes
// "~ov1A2B.ptd". The placeholder is then deleted. If the exchanged name is already in use, another
// one is drawn, up to kRestartNameTries times.
bool RestartFile::CreateTemp(const std::string& folder, const char* prefix, const char* extension) {
  CloseFile();
  for (int attempt = 0; attempt < kRestartNameTries; ++attempt) {
    char temp[MAX_PATH] = {};
    if (GetTempFileNameA(folder.c_str(), prefix, 0, temp) == 0) return false;
    std::string name = temp;
    // The dot counts only after the last backslash; in "C:\a.b\name" it belongs to the folder and
    // must stay.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > name.find_last_of('\\')) name.resize(dot);
    name += extension;
    if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileA(temp);
      continue;
    }
    // CREATE_NEW refuses a file that appeared since the check above, so an existing file is never
    // overwritten.
    handle_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Saved at once, since deleting the placeholder can change the last error.
    const DWORD error = GetLastError();
    DeleteFileA(temp);
    if (handle_ == INVALID_HANDLE_VALUE) {
      SetLastError(error);
      return false;
    }
    path_ = name;
    try {
      // A buffer that is not empty is what makes Write collect small records; OpenExisting clears
      // it to have them written at once.
      buffer_.assign(kRestartFileBuffer, 0);
    } catch (const std::bad_alloc&) {
      CloseFile();
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    buffered_ = 0;
    // Counted anew for each file, because WriteDataRecord compares it with the split size.
    written_ = 0;
    return true;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

bool RestartFile::OpenExisting(const std::string& path) {
  CloseFile();
  handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  path_ = path;
  buffer_.clear();
  buffered_ = 0;
  return true;
}

bool RestartFile::Read(void* out, DWORD length) {
  // ReadFile also succeeds at the end of a file with fewer bytes, so the count has to be compared
  // too.
  DWORD got = 0;
  return is_open() && ReadFile(handle_, out, length, &got, nullptr) && got == length;
}

bool RestartFile::SeekEnd() {
  return is_open() && SetFilePointer(handle_, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
}

bool RestartFile::WriteThrough(const void* data, DWORD length, DWORD* done) {
  *done = 0;
  const BOOL ok = WriteFile(handle_, data, length, done, nullptr);
  // Bytes of a partial write count as well: they are in the file, and the callers keep only the
  // rest.
  written_ += *done;
  if (!ok) return false;
  if (*done != length) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

bool RestartFile::Write(const void* data, DWORD length) {
  if (length == 0 || !data) return true;
  if (!is_open()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The comparison is strict, so the buffer never fills up by this path. With 4,000 of 4,096 bytes
  // used, a record of 95 bytes is buffered, while one of 96 causes a flush and is then written
  // directly.
  if (!buffer_.empty() && buffered_ + length < buffer_.size()) {
    std::memcpy(buffer_.data() + buffered_, data, length);
    buffered_ += length;
    return true;
  }
  // A record that cannot be written now stays with the buffer, after what
  // is buffered already, until a later flush writes it (a full disk).
  if (!Flush()) {
    Keep(static_cast<const uint8_t*>(data), length);
    return false;
  }
  DWORD written = 0;
  if (WriteThrough(data, length, &written)) return true;
  const DWORD error = GetLastError();
  // Only the part that did not reach the file is kept: if 40 of 100 bytes were written, the other
  // 60 wait in the buffer and the next flush completes the record.
  Keep(static_cast<const uint8_t*>(data) + written, length - written);
  SetLastError(error);
  return false;
}

void RestartFile::Keep(const uint8_t* data, DWORD length) {
  if (length == 0) return;
  // Write's callers read the reason of the failure from the last error, which growing the buffer
  // could change.
  const DWORD error = GetLastError();
  try {
    // This also serves a file opened unbuffered: its empty buffer grows to hold what is left.
    if (buffer_.size() < buffered_ + length) buffer_.resize(buffered_ + length);
    std::memcpy(buffer_.data() + buffered_, data, length);
    buffered_ += length;
  } catch (const std::bad_alloc&) {
    // Not kept: the write has failed already, and says so.
  }
  SetLastError(error);
}

// What could not be written stays buffered, in its place before every later
// record: a write that fails now (a full disk) is tried again by the next
// flush, and the file keeps its records in order, its identity first.
bool RestartFile::Flush() {
  if (buffered_ == 0) return true;
  if (!is_open()) return false;
  DWORD done = 0;
  const bool ok = WriteThrough(buffer_.data(), buffered_, &done);
  // The unwritten rest moves to the front: with 300 bytes buffered and 100 written, 200 remain and
  // the next flush starts with them.
  if (done > 0 && done < buffered_) std::memmove(buffer_.data(), buffer_.data() + done, buffered_ - done);
  buffered_ -= std::min(done, buffered_);
  return ok;
}

// Closing a closed file succeeds. Bytes that the last flush could not write are given up with the
// handle, and the result is false with that flush's error restored. path_ stays, since Name and
// AppendCancelMark are used after the close.
bool RestartFile::CloseFile() {
  if (!is_open()) return true;
  const bool flushed = Flush();
  const DWORD error = GetLastError();
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  buffered_ = 0;
  if (!flushed) SetLastError(error);
  return flushed;
}

bool RestartFile::AppendCancelMark() {
  if (path_.empty()) return false;
  // A second object opens the file, so the handle and buffer of this one are untouched. It is
  // unbuffered, which sends the mark to the file within Write, and its destructor closes the file
  // when a step fails.
  RestartFile file;
  uint8_t mark[rr::kHeaderBytes];
  rr::EncodeHeader(rr::Header{0, rr::kKindCancelMark, rr::kCancelMarkCode, 0}, mark);
  return file.OpenExisting(path_) && file.SeekEnd() && file.Write(mark, sizeof(mark)) && file.CloseFile();
}

bool InlineForwarder::Write(const void* data, DWORD length) {
  if (!writer_.WriteDirect(data, length)) return false;
  // Counted only after the write succeeded, as in WriteToWriter, so that refused bytes do not
  // count as sent.
  writer_.AddSentBytes(length);
  return true;
}

// --- the restart data --------------------------------------------------------

RestartData::RestartData(OutputJob& job, uint64_t split_bytes) : job_(job), split_bytes_(split_bytes) {}

// Writes no end records; files still open are flushed and closed by the destructors of target_ and
// command_file_.
RestartData::~RestartData() = default;

bool RestartData::FetchPrinterName() {
  try {
    // Must be known before OpenRestartData, which puts it in the identities, and before
    // DeleteLeftovers, which compares it with the names in old files.
    printer_ = job_.PrinterName();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return !printer_.empty();
}

bool RestartData::FetchSpoolFolder(OutputClock& clock) {
  for (;;) {
    try {
      spool_folder_ = job_.SpoolFolder();
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Tested before the stop request, so a job that is stopping still gets a folder that is
    // already known.
    if (!spool_folder_.empty()) return true;
    if (job_.IsStopping()) return false;
    clock.Sleep(kSpoolFolderStepMs);
  }
}

std::vector<uint8_t> RestartData::Command(uint32_t code, const std::vector<uint32_t>& words) const {
  // The length covers the payload alone, four bytes a word: the words {1, 2} give a length of 8.
  std::vector<uint8_t> bytes = Header(static_cast<uint32_t>(words.size() * 4), rr::kKindCommand, code, job_id_);
  for (uint32_t w : words) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    rr::PutWord(bytes.data() + at, w);
  }
  return bytes;
}

std::vector<uint8_t> RestartData::PathCommand(uint32_t code, const std::string& path) const {
  // The path is stored without a closing zero byte; a reader has to take its end from the header's
  // length.
  std::vector<uint8_t> bytes(rr::kHeaderBytes + path.size());
  rr::EncodeHeader(rr::Header{static_cast<uint32_t>(path.size()), rr::kKindCommand, code, job_id_}, bytes.data());
  std::memcpy(bytes.data() + rr::kHeaderBytes, path.data(), path.size());
  return bytes;
}

// What goes into the printer data stream counts as sent: that is what the
// queue's progress counts, which the paced writer compares it with.
bool RestartData::WriteToWriter(const uint8_t* record, size_t bytes) {
  if (!writer_ || !writer_->WriteDirect(record, static_cast<DWORD>(bytes))) return false;
  writer_->AddSentBytes(static_cast<DWORD>(bytes));
  return true;
}

int RestartData::Fail() {
  // Later failures do not replace the first. A last error of 0 becomes ERROR_WRITE_FAULT, because
  // CancelRestart takes 0 to mean that no write failed.
  if (first_error_ == 0) first_error_ = GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
  return 0;
}

int RestartData::OpenRestartData() {
  try {
    const bool queue = job_.PortKind() == -1;
    uint8_t identity[rr::kIdentityBytes];
    rr::EncodeIdentity(mode_ == kRestartInline ? rr::kIdentityStreamInline : rr::kIdentityStreamWithFiles, job_id_,
                       printer_, identity);
    if (!WriteToWriter(identity, sizeof(identity))) return 0;
    const std::vector<uint8_t> begin = Command(rr::kCommandBegin, {1, queue ? 2u : 1u});
    if (!WriteToWriter(begin.data(), begin.size())) return 0;

    // Made in both modes: an inline job has a command file too, although its data records go into
    // the stream.
    if (!command_file_.CreateTemp(spool_folder_, kPrefix, kCommandExtension)) return 0;
    uint8_t head[rr::kIdentityBytes];
    rr::EncodeIdentity(rr::kIdentityCommandFile, job_id_, printer_, head);
    // A command file without its head, or that the print processor never
    // heard of, is no one's (no leftover pass could read it as finished):
    // it goes with the job's restart data at once.
    const bool written = command_file_.Write(head, sizeof(head));
    // The close puts the head on the disk before the stream names the file, so whoever opens it by
    // that name finds its identity. Later marks open it again by name.
    if (!command_file_.CloseFile() || !written) return DropCommandFile();
    const std::vector<uint8_t> named = PathCommand(rr::kCommandFile, command_file_.Name());
    if (!WriteToWriter(named.data(), named.size())) return DropCommandFile();
    // From here on the file stays, and CancelRestart will put its mark there.
    command_file_named_ = true;

    data_record_.assign(rr::kHeaderBytes + kInitialPayload, 0);
    // These three records are the same for the whole job and are built once; the job id and
    // printer name must not change afterwards.
    rr::EncodeIdentity(rr::kIdentityPageData, job_id_, printer_, identity_);
    rr::EncodeHeader(rr::Header{0, rr::kKindCommand, rr::kCommandPageEnd, job_id_}, page_end_);
    rr::EncodeHeader(rr::Header{0, rr::kKindFileEnd, 0, job_id_}, file_end_);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int RestartData::DropCommandFile() {
  const DWORD error = GetLastError();
  // Closed before it is deleted: the handle does not share deletion, so Windows would refuse to
  // delete the file while it is open.
  command_file_.CloseFile();
  if (!command_file_.Name().empty()) DeleteFileA(command_file_.Name().c_str());
  SetLastError(error);
  return 0;
}

bool RestartData::MakeTarget() {
  if (mode_ == kRestartInline) {
    if (!writer_) return false;
    // target_ is set only once the identity was accepted, so WriteDataRecord never finds a target
    // without its head.
    auto forwarder = std::make_unique<InlineForwarder>(*writer_);
    if (!forwarder->Write(identity_, sizeof(identity_))) return false;
    target_ = std::move(forwarder);
    return true;
  }
  auto file = std::make_unique<RestartFile>();
  if (!file->CreateTemp(spool_folder_, kPrefix, kPageExtension)) return false;
  if (!file->Write(identity_, sizeof(identity_))) return false;
  // The print processor hears of the file before its first data record. A
  // file it never heard of is no one's: it goes at once.
  const std::vector<uint8_t> named = PathCommand(rr::kCommandPageFile, file->Name());
  if (!WriteToWriter(named.data(), named.size())) {
    const DWORD error = GetLastError();
    file->CloseFile();
    DeleteFileA(file->Name().c_str());
    SetLastError(error);
    return false;
  }
  target_ = std::move(file);
  return true;
}

int RestartData::WriteDataRecord(const uint8_t* record, size_t bytes, int32_t class_word) {
  try {
    // The first record of the job, and the first after a split or a close, finds no target and has
    // one made.
    if (!target_ && !MakeTarget()) {
      target_.reset();
      return Fail();
    }
  } catch (const std::bad_alloc&) {
    if (first_error_ == 0) first_error_ = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  if (!target_->Write(record, static_cast<DWORD>(bytes))) return Fail();
  const rr::Header header = rr::DecodeHeader(record);
  // Page data is class 0 and ends a flush only with the flag in its length word. Every other class
  // has low bits set, and so has kCommandClassWord: -4 masked with 0xFFFF is 0xFFFC.
  const bool ends_flush = (static_cast<uint32_t>(class_word) & 0xFFFF) != 0 || (header.length & rr::kFlushEnd) != 0;
  // A file is closed only where the print processor may begin a page again:
  // never inside a flush of page data.
  if (target_->BytesWritten() > split_bytes_ && ends_flush) {
    // Bytes still buffered are not in the count, so a file may pass the split size somewhat before
    // it ends. An inline target reports 0 bytes and is never split.
    if (!target_->Write(file_end_, sizeof(file_end_))) return Fail();
    const bool closed = target_->CloseFile();
    // The next record then makes a new file and announces it in the stream.
    target_.reset();
    if (!closed) return Fail();
  }
  if (writer_ && job_.PortKind() == 1) writer_->Pace();
  return 1;
}

int RestartData::WritePiece(int16_t data_class, const uint8_t* piece, uint32_t length, bool flush_end) {
  const size_t need = rr::kHeaderBytes + length;
  try {
    // The record buffer is reused from piece to piece and only grows.
    if (data_record_.size() < need) data_record_.resize(need);
  } catch (const std::bad_alloc&) {
    if (first_error_ == 0) first_error_ = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  // Only page data gets the flag, which WriteDataRecord reads back to learn where a file may end;
  // other classes carry their plain length even at the end of a flush.
  const uint32_t word = length | (data_class == kClassPageData && flush_end ? rr::kFlushEnd : 0);
  rr::EncodeHeader(rr::Header{word, rr::kKindData, DataCode(data_class), job_id_}, data_record_.data());
  if (length) std::memcpy(data_record_.data() + rr::kHeaderBytes, piece, length);
  return WriteDataRecord(data_record_.data(), need, data_class);
}

int RestartData::WriteSheetRecord() {
  // Other ports get no such record, which counts as success.
  if (job_.PortKind() != -1) return 1;
  try {
    const std::vector<uint8_t> sheet = Command(
        rr::kCommandSheet, {1, static_cast<uint32_t>(job_.Copies()), job_.RepeatJob() ? 2u : 0u,
                            static_cast<uint32_t>(job_.SheetPages()), static_cast<uint32_t>(job_.SheetPrinted())});
    // Goes past the target, so it is in the stream even when the data records are in files. A
    // failure here does not set first_error_.
    return WriteToWriter(sheet.data(), sheet.size()) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int RestartData::EndPageRecord() {
  // The page end counts as the end of a flush, so this call may close a full file and leave no
  // target. That close has flushed the file already, hence the test for a target below.
  if (!WriteDataRecord(page_end_, sizeof(page_end_), kCommandClassWord)) return 0;
  // The page is whole in its file once it is on the disk.
  if (target_ && !target_->Flush()) return Fail();
  if (writer_) {
    if (job_.PortKind() == 1) writer_->Pace();
    // Reached only after the flush succeeded, so no page is marked whose records are still in the
    // buffer.
    writer_->MarkPage();
  }
  return 1;
}

int RestartData::ClosePageFile() {
  if (!target_) return 1;
  const bool ended = target_->Write(file_end_, sizeof(file_end_));
  if (!ended) Fail();
  // Closed even when the end record failed: the close flushes once more, which can still write the
  // kept record, and releases the file. The result stays 0 all the same.
  const bool closed = target_->CloseFile();
  if (!closed) Fail();
  target_.reset();
  return ended && closed ? 1 : 0;
}

void RestartData::CancelRestart() {
  if (cancelled_) return;
  // Set before any write, so that the work is done once even if a step fails.
  cancelled_ = true;
  // A mark that could not be written (a full disk) is owed: the close
  // writes it first.
  mark_owed_ = command_file_named_ && !command_file_.AppendCancelMark();
  // Without a named command file no mark is owed, as the print processor knows of no file to look
  // in.
  const int kind = job_.PortKind();
  // Nothing follows the stream's end.
  if (kind == -1 && !closed_) {
    const std::vector<uint8_t> cancelled = Command(rr::kCommandCancelled, {});
    // Sent through the current target, so in file mode the command lands in the page-data file,
    // and one is made if none is open.
    WriteDataRecord(cancelled.data(), cancelled.size(), kCommandClassWord);
  }
  // Opening the printer may fail too; the spooler's job is then left as it is.
  if (first_error_ != 0 && kind == 1) {
    SpoolChannelBinding channel;
    HANDLE handle = nullptr;
    if (channel.OpenPrinterChannel(printer_.c_str(), &handle, nullptr, &kQueryMode)) {
      channel.SetChannelJob(handle, job_id_, 0, nullptr, channel_record::kJobControlCancel);
      channel.ClosePrinterChannel(handle);
    }
  }
}

int RestartData::CloseRestartData() {
  // Comes before closed_ is set, so that the cancel command can still be written ahead of the job
  // end.
  if (job_.IsStopping()) CancelRestart();
  if (mark_owed_) {
    // The job's end would tell the print processor that the job is whole,
    // while it was cancelled (and may be printed again): without its mark
    // the close ends nothing.
    if (!command_file_.AppendCancelMark()) {
      Fail();
      // Closed without an end record, so nothing in the file claims that it is complete.
      if (target_) target_->CloseFile();
      target_.reset();
      command_file_.CloseFile();
      closed_ = true;
      return 0;
    }
    mark_owed_ = false;
  }
  uint8_t job_end[rr::kHeaderBytes];
  rr::EncodeHeader(rr::Header{0, rr::kKindCommand, rr::kCommandJobEnd, job_id_}, job_end);
  // Makes a new file if the last one was just split, so the job end may be the only record after
  // its identity. If this record itself causes a split, ClosePageFile finds no target and reports
  // success.
  const int ended = WriteDataRecord(job_end, sizeof(job_end), kCommandClassWord);
  const int closed = ClosePageFile();
  command_file_.CloseFile();
  closed_ = true;
  // The stream's own end comes last and is tried even if the steps before it failed. In inline
  // mode ClosePageFile has already put an end record for the page data into the same stream, so
  // this one is the second.
  const bool stream_ended = WriteToWriter(file_end_, sizeof(file_end_));
  if (!stream_ended) Fail();
  return stream_ended && ended && closed ? 1 : 0;
}

// --- leftovers -----------------------------------------------------------------

void RestartData::DeleteLeftovers() {
  struct Kind {
    const char* extension;
    uint32_t code;
  };
  // Each extension is paired with the identity code its files must carry; a file whose code does
  // not fit its extension is kept.
  for (const Kind& kind :
       {Kind{kPageExtension, rr::kIdentityPageData}, Kind{kCommandExtension, rr::kIdentityCommandFile}}) {
    // The names are collected first and deleted after the search is closed, so the folder does not
    // change while it is being listed.
    std::vector<std::string> finished;
    WIN32_FIND_DATAA found;
    // The folder has to end in a backslash, since the prefix is appended directly: "C:\spool\"
    // gives "C:\spool\~ov*.ptd".
    HANDLE find = FindFirstFileA((spool_folder_ + kPrefix + "*" + kind.extension).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::string path = spool_folder_ + found.cFileName;
      if (IsFinishedRestartFile(path, kind.code)) finished.push_back(path);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    for (const std::string& path : finished) DeleteFileA(path.c_str());
  }
}

// Every doubt keeps the file: one that cannot be opened, is too short or has another kind of head
// is reported as not finished.
bool RestartData::IsFinishedRestartFile(const std::string& path, uint32_t code) {
  RestartFile file;
  if (!file.OpenExisting(path)) return false;
  uint8_t head[rr::kIdentityBytes];
  // The header is read and checked alone, so the payload is read only when its length is the
  // expected one.
  if (!file.Read(head, rr::kHeaderBytes)) return false;
  const rr::Header h = rr::DecodeHeader(head);
  if (h.length != rr::kIdentityPayloadBytes || h.kind != rr::kKindIdentity || h.code != code) return false;
  if (!file.Read(head + rr::kHeaderBytes, rr::kIdentityPayloadBytes)) return false;
  // The offsets 16, 20 and 24 count from the start of the record, header included.
  if (std::memcmp(head + 16, rr::kMagic, 4) != 0 || rr::GetWord(head + 20) != rr::kVersion) return false;
  // A name that fills the field has no end: it is no printer's for sure.
  const char* name = reinterpret_cast<const char*>(head + 24);
  const size_t length = strnlen(name, rr::kPrinterNameBytes);
  if (length == rr::kPrinterNameBytes) return false;
  // Closed here so that the file is not held open while the spooler is asked.
  file.CloseFile();
  return IsJobGone(std::string(name, length), h.job_id);
}

// Only the spooler's own word that the job is no more (not found, or being
// deleted, printed or deleted) lets a file go: a query that fails for any
// other reason keeps it, since its job may still print.
bool RestartData::IsJobGone(const std::string& record_printer, DWORD job_id) {
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(record_printer.c_str(), &handle, nullptr, &kQueryMode)) return false;
  bool gone = false;
  // Files of another printer are never judged: gone stays false and they are left for a job of
  // that printer.
  if (record_printer == printer_) {
    std::vector<BYTE> buffer;
    DWORD size_error = 0;
    if (QueryRecord([&](void* b, DWORD size,
                        DWORD* needed) { return channel.GetChannelJob(handle, job_id, 2, b, size, needed); },
                    &buffer, sizeof(ChannelJobRecord), &size_error)) {
      ChannelJobRecord record;
      // Copied out because a byte buffer promises neither the type nor the alignment of the
      // record.
      std::memcpy(&record, buffer.data(), sizeof(record));
      gone = (record.status &
              (channel_record::kJobDeleting | channel_record::kJobPrinted | channel_record::kJobDeleted)) != 0;
    } else {
      // This error is taken as the spooler's answer for an unknown job id. Another one, such as
      // ERROR_ACCESS_DENIED, says nothing about the job, and the file stays.
      gone = size_error == ERROR_INVALID_PARAMETER;
    }
  }
  channel.ClosePrinterChannel(handle);
  return gone;
}

}  // namespace varnokel
