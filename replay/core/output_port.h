// Where the printer data of a print document goes. The port drives the
// raster-output library's job (one per document, one page per sheet drawn,
// every band handed on); the library hands its printer data back through
// ReplaySpoolOutCallback with the port as context, and the port's Write puts
// it out. SpoolOutputPort writes it to the printer's spool channel.
#pragma once

#include <cstdint>
#include <memory>

#include "dll_binder.h"
#include "platform/win32.h"
#include "records/raster_job.h"
#include "first_failure.h"
#include "tessaril.h"

namespace tessaril {

class DriverItems;
class PropertyLibraryBinder;
class RasterLibraryBinder;
class LibrarySet;

// The print document's copy of its ReplayDocInfo: size word, private copies
// of the three strings (or null), mode flags. Starts as {20, null, null,
// null, 0}.
class DocumentInfo {
 public:
  DocumentInfo() = default;
  DocumentInfo(const DocumentInfo&) = delete;
  DocumentInfo& operator=(const DocumentInfo&) = delete;

  // InvalidArg for a null record or a size word below 10. The datatype is
  // kept only from a record of at least 18 bytes and only when it is
  // exactly "RAW" or "EMF"; the mode flags only from one above 17 bytes.
  void Assign(const ReplayDocInfo* info);

  const char* name() const { return name_.get(); }
  const char* output() const { return output_.get(); }
  const char* datatype() const { return datatype_.get(); }
  uint32_t mode_flags() const { return mode_flags_; }
  uint32_t size() const { return size_; }

 private:
  uint32_t size_ = sizeof(ReplayDocInfo);
  std::unique_ptr<char[]> name_, output_, datatype_;
  uint32_t mode_flags_ = 0;
};

class OutputPort {
 public:
  explicit OutputPort(const DriverItems& items);
  virtual ~OutputPort();
  OutputPort(const OutputPort&) = delete;
  OutputPort& operator=(const OutputPort&) = delete;

  // Binds the raster-output library (once), makes the library set and
  // starts the raster job with a fresh job record. A failure closes the
  // port and passes on.
  virtual void StartDoc(const char* printer, const DocumentInfo& info, HGLOBAL properties,
                        PropertyLibraryBinder& binder, const OutputModeRecord& mode);
  // Ends the raster job. Every step is made whatever fails; the first
  // failure is then reported.
  virtual void EndDoc();
  // Replaces the raster job by one for the new properties.
  virtual void ResetDoc(HGLOBAL properties);
  virtual void StartPage(HGLOBAL properties);
  // The normal page end: a page whose end cannot be written is a failure
  // (TolkaError), never a page reported as printed.
  virtual void EndPage();
  // The page end after a stop or a failure; its own failure is not
  // reported, and the earlier status stays.
  virtual void AbortPage() noexcept;
  virtual void BandOut(const RECT& inked, const BandPlane& plane1, const BandPlane* plane2, const RECT& band);
  // Writes every byte or throws.
  virtual void Write(const void* buffer, uint32_t length) = 0;
  uint32_t BytesWritten() const { return bytes_; }
  // Destroys the raster job and frees the library; never fails.
  virtual void Close() noexcept;

  bool has_job() const { return job_ != nullptr; }
  bool has_libraries() const { return libraries_ != nullptr; }

 protected:
  // A port that only writes (no driver items: StartDoc fails).
  OutputPort();
  // The raster job and the library set go; the first failure is kept.
  void EndRasterJob(FirstFailure& failure) noexcept;

  const DriverItems* items_ = nullptr;
  PropertyLibraryBinder* property_binder_ = nullptr;
  std::unique_ptr<RasterLibraryBinder> raster_;
  std::unique_ptr<LibrarySet> libraries_;
  void* job_ = nullptr;
  uint32_t bytes_ = 0;
};

// The spool channel library, bound by ordinals 1, 2, 3, 4 and 7.
class SpoolChannelBinder : public DllBinder {
 public:
  std::string ModuleName() override;
  const uint16_t* OrdinalList(size_t& count) override;

  BOOL Open(const char* printer, HANDLE* out, const OutputModeRecord* mode);
  BOOL Close(HANDLE channel);
  DWORD StartDocument(HANDLE channel, const char* name, const char* output, const char* datatype, DWORD mode);
  BOOL EndDocument(HANDLE channel);
  BOOL Write(HANDLE channel, const void* bytes, DWORD length, DWORD* written);
};

class SpoolOutputPort : public OutputPort {
 public:
  explicit SpoolOutputPort(const DriverItems& items) : OutputPort(items) {}
  ~SpoolOutputPort() override;

  // Opens the printer's channel and starts its document (KepError, the
  // channel closed again), then the raster job.
  void StartDoc(const char* printer, const DocumentInfo& info, HGLOBAL properties, PropertyLibraryBinder& binder,
                const OutputModeRecord& mode) override;
  // The raster job's end, then the channel's document end and close; a
  // failure of either is KepError, reported after everything is done.
  void EndDoc() override;
  // KepError when the channel refuses, or takes nothing while saying it
  // succeeded (which would otherwise loop for ever).
  void Write(const void* buffer, uint32_t length) override;
  void Close() noexcept override;

  bool channel_open() const { return channel_ != nullptr; }

 private:
  [[noreturn]] static void ChannelFailed();
  SpoolChannelBinder binder_;
  HANDLE channel_ = nullptr;
};

}  // namespace tessaril
