/*
 * Takes a print document from start to end: it starts a raster job, passes pages and bands to it,
 * and writes what comes back to the printer's spool channel. StartDoc must come first, since it
 * sets the binder, the library set and the job that later calls check for. SpoolOutputPort puts
 * its channel around the base class's job: opened before the job starts and closed after it is
 * gone, so that data handed over while the job ends can still be written. EndDoc reports the first
 * failure; Close reports none.
 */
#include "output_port.h"

#include <cstring>

#include "hadrumel.h"
#include "library_set.h"
#include "property_binder.h"
#include "raster_binder.h"
#include "replay_exception.h"
#include "setup_record_holder.h"

namespace tessaril {
namespace {

namespace RX = ReplayException;

std::unique_ptr<char[]> CopyOf(const char* text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

// The channel's own datatypes; any other (a different case included) is
// left to the channel's default.
bool KnownDatatype(const char* datatype) {
  return std::strcmp(datatype, "RAW") == 0 || std::strcmp(datatype, "EMF") == 0;
}

}  // namespace

void DocumentInfo::Assign(const ReplayDocInfo* info) {
  if (!info || info->size < 10) throw RX::InvalidArg();
  // Copies are made before anything is replaced, so a failed copy leaves
  // the previous state.
  std::unique_ptr<char[]> name = info->doc_name == name_.get() ? std::move(name_) : CopyOf(info->doc_name);
  // A record that points at this object's own string keeps it: the string is moved out here and
  // put back below.
  std::unique_ptr<char[]> output = info->output == output_.get() ? std::move(output_) : CopyOf(info->output);
  std::unique_ptr<char[]> datatype;
  if (info->size >= 18 && info->datatype && KnownDatatype(info->datatype)) datatype = CopyOf(info->datatype);
  name_ = std::move(name);
  output_ = std::move(output);
  datatype_ = std::move(datatype);
  mode_flags_ = info->size > 17 ? info->mode_flags : 0;
}

OutputPort::OutputPort(const DriverItems& items) : items_(&items) {}

OutputPort::OutputPort() = default;

OutputPort::~OutputPort() { OutputPort::Close(); }

void OutputPort::StartDoc(const char*, const DocumentInfo&, HGLOBAL properties, PropertyLibraryBinder& binder,
                          const OutputModeRecord&) {
  try {
    if (!items_) throw RX::InvalidArg();
    property_binder_ = &binder;
    if (!raster_) raster_ = std::make_unique<RasterLibraryBinder>(*items_, properties, binder);
    // Converted to the OutputPort base before it loses its type: whoever gets the pointer back
    // must cast it to that same class.
    libraries_ = std::make_unique<LibrarySet>(items_, static_cast<void*>(static_cast<OutputPort*>(this)));
    SetupRecordHolder record(properties, &binder, kJobRecordKind);
    void* job = nullptr;
    // The job goes to a local first, so job_ is set only when InitJob has returned without
    // throwing.
    raster_->InitJob(&job, record.as<JobRecord>(), libraries_->record());
    job_ = job;
  } catch (...) {
    // Close is virtual: for a SpoolOutputPort this also ends and closes the channel, and the
    // second Close in its own StartDoc then finds no channel left.
    Swallow([&] { Close(); });
    throw;
  }
}

// The job goes first, as it was started with the record that libraries_ owns. job_ is cleared even
// when DestroyJob fails, so no later call destroys it again.
void OutputPort::EndRasterJob(FirstFailure& failure) noexcept {
  if (job_ && raster_) failure.Run([&] { raster_->DestroyJob(job_); });
  job_ = nullptr;
  libraries_.reset();
}

void OutputPort::EndDoc() {
  // Without the binder, StartPage and ResetDoc refuse until the next StartDoc; raster_ stays bound
  // for that document.
  property_binder_ = nullptr;
  FirstFailure failure;
  EndRasterJob(failure);
  failure.Rethrow();
}

void OutputPort::ResetDoc(HGLOBAL properties) {
  if (!raster_ || !libraries_ || !property_binder_) throw RX::InvalidPtr();
  SetupRecordHolder record(properties, property_binder_, kJobRecordKind);
  void* job = job_;
  raster_->ResetJob(&job, record.as<JobRecord>(), libraries_->record());
  job_ = job;
}

void OutputPort::StartPage(HGLOBAL properties) {
  if (!raster_ || !job_ || !property_binder_) throw RX::InvalidPtr();
  // Counting starts again with the page, so BytesWritten tells what has been written since the
  // last StartPage.
  bytes_ = 0;
  SetupRecordHolder record(properties, property_binder_, kPageRecordKind);
  raster_->InitPage(job_, record.as<PageRecord>());
}

void OutputPort::EndPage() {
  if (!raster_ || !job_) throw RX::InvalidPtr();
  const PageEndRecord end{kPageEndVersion, 0};
  raster_->TerminatePageEx(job_, &end);
}

void OutputPort::AbortPage() noexcept {
  if (!raster_ || !job_) return;
  Swallow([&] {
    const PageEndRecord end{kPageEndVersion, 1};
    raster_->TerminatePageEx(job_, &end);
  });
}

void OutputPort::BandOut(const RECT& inked, const BandPlane& plane1, const BandPlane* plane2, const RECT& band) {
  if (!raster_ || !job_) throw RX::InvalidPtr();
  raster_->BandOut(job_, &inked, &plane1, plane2, &band);
}

void OutputPort::Close() noexcept {
  Swallow([&] {
    FirstFailure ignored;
    EndRasterJob(ignored);
  });
  // Only now, since EndRasterJob needs the binder to destroy the job.
  raster_.reset();
  property_binder_ = nullptr;
}

std::string SpoolChannelBinder::ModuleName() {
  // The library's file name without its extension.
  std::string name = kSpoolChannelLibrary;
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

namespace {
namespace ho = hadrumel_ordinal;
// The enum below indexes this list, so both must keep the same order: kWrite is 4, the place of
// kWriteChannel.
constexpr uint16_t kChannelOrdinals[] = {ho::kOpenPrinterChannel, ho::kClosePrinterChannel, ho::kStartChannelDoc,
                                         ho::kEndChannelDoc, ho::kWriteChannel};
enum : size_t { kOpen, kClose, kStart, kEnd, kWrite };
}  // namespace

const uint16_t* SpoolChannelBinder::OrdinalList(size_t& count) {
  count = sizeof(kChannelOrdinals) / sizeof(kChannelOrdinals[0]);
  return kChannelOrdinals;
}

BOOL SpoolChannelBinder::Open(const char* printer, HANDLE* out, const OutputModeRecord* mode) {
  return ProcAs<OpenPrinterChannelProc>(Proc(kOpen))(printer, out, nullptr, mode);
}

BOOL SpoolChannelBinder::Close(HANDLE channel) { return ProcAs<ClosePrinterChannelProc>(Proc(kClose))(channel); }

DWORD SpoolChannelBinder::StartDocument(HANDLE channel, const char* name, const char* output, const char* datatype,
                                        DWORD mode) {
  const ChannelDocInfo info{name, output, datatype, mode, 0};
  return ProcAs<StartChannelDocProc>(Proc(kStart))(channel, 2, &info);
}

BOOL SpoolChannelBinder::EndDocument(HANDLE channel) { return ProcAs<EndChannelDocProc>(Proc(kEnd))(channel); }

BOOL SpoolChannelBinder::Write(HANDLE channel, const void* bytes, DWORD length, DWORD* written) {
  return ProcAs<WriteChannelProc>(Proc(kWrite))(channel, bytes, length, written);
}

// Closed here because the base destructor runs when this class's part, binder_ and channel_
// included, is already gone.
SpoolOutputPort::~SpoolOutputPort() { SpoolOutputPort::Close(); }

// A call of the channel failed: the system's reason goes with the failure.
[[noreturn]] void SpoolOutputPort::ChannelFailed() {
  NoteSystemCause(GetLastError());
  throw RX::KepError();
}

void SpoolOutputPort::StartDoc(const char* printer, const DocumentInfo& info, HGLOBAL properties,
                               PropertyLibraryBinder& binder, const OutputModeRecord& mode) {
  HANDLE channel = nullptr;
  if (!binder_.Open(printer, &channel, &mode) || !channel) ChannelFailed();
  const DWORD channel_mode = (info.mode_flags() & kDocInfoChannelMode2) ? 2 : 0;
  if (binder_.StartDocument(channel, info.name(), info.output(), info.datatype(), channel_mode) == 0) {
    // Saved first, because closing the channel may change the last error.
    const DWORD cause = GetLastError();
    binder_.Close(channel);
    NoteSystemCause(cause);
    throw RX::KepError();
  }
  // Kept only once the document has started, so Close and EndDoc do not end a document on a
  // channel that has none.
  channel_ = channel;
  try {
    OutputPort::StartDoc(printer, info, properties, binder, mode);
  } catch (...) {
    Swallow([&] { Close(); });
    throw;
  }
}

void SpoolOutputPort::EndDoc() {
  property_binder_ = nullptr;
  FirstFailure failure;
  EndRasterJob(failure);
  if (channel_) {
    HANDLE channel = channel_;
    // Cleared before the two steps, so that a failure in either does not make a later Close repeat
    // them.
    channel_ = nullptr;
    failure.Run([&] {
      if (!binder_.EndDocument(channel)) ChannelFailed();
    });
    // Run on its own, so the channel is closed even when ending the document failed.
    failure.Run([&] {
      if (!binder_.Close(channel)) ChannelFailed();
    });
  }
  failure.Rethrow();
}

void SpoolOutputPort::Write(const void* buffer, uint32_t length) {
  if (!buffer) throw RX::InvalidArg();
  if (!channel_) throw RX::KepError();
  const uint8_t* at = static_cast<const uint8_t*>(buffer);
  uint32_t remaining = length;
  while (remaining > 0) {
    DWORD written = 0;
    if (!binder_.Write(channel_, at, remaining, &written)) ChannelFailed();
    // A count above remaining would wrap the subtraction below and run past the buffer. When the
    // channel takes 4 of 10 bytes, the next round sends 6 from offset 4.
    if (written == 0 || written > remaining) throw RX::KepError();
    bytes_ += written;
    at += written;
    remaining -= written;
  }
}

void SpoolOutputPort::Close() noexcept {
  OutputPort::Close();
  if (!channel_) return;
  HANDLE channel = channel_;
  channel_ = nullptr;
  Swallow([&] {
    binder_.EndDocument(channel);
    binder_.Close(channel);
  });
}

}  // namespace tessaril
