// The one exception family through which every part of the replay engine
// reports a failure. Making an exception records its status on the calling
// thread at once, whether or not anyone catches it later.
#pragma once

#include <memory>
#include <string>

#include "status.h"

namespace tessaril::ReplayException {

// The root; deliberately not derived from std::exception, so the export
// boundary can tell the family from foreign failures.
class RepExp {
 public:
  RepExp(const char* message, ReplayStatus status);
  // Copies share the message and never touch the thread's status.
  RepExp(const RepExp&) noexcept = default;
  RepExp& operator=(const RepExp&) noexcept = default;
  virtual ~RepExp();

  // The message text, or "" when there is none.
  virtual const char* Message() const;
  ReplayStatus Status() const { return status_; }

 private:
  std::shared_ptr<const std::string> message_;
  ReplayStatus status_;
};

#define TESSARIL_EXCEPTION(Name, Base, Text, Code) \
  class Name : public Base {                       \
   public:                                         \
    Name() : Base(Text, Code) {}                   \
                                                   \
   protected:                                      \
    using Base::Base;                              \
  };

TESSARIL_EXCEPTION(BadAlloc, RepExp, "Bad allocation.", kStatusNoMemory)
TESSARIL_EXCEPTION(InvalidHandle, RepExp, "Invalid handle.", kStatusInvalidHandle)
TESSARIL_EXCEPTION(InvalidPtr, RepExp, "Invalid pointer.", kStatusFailed)
TESSARIL_EXCEPTION(InvalidArg, RepExp, "Invalid argument.", kStatusInvalidArg)
TESSARIL_EXCEPTION(OutOfRange, RepExp, "Out of range.", kStatusFailed)
TESSARIL_EXCEPTION(IoError, RepExp, "I/O error.", kStatusFailed)
TESSARIL_EXCEPTION(FileReadError, IoError, "File read error.", kStatusFailed)
TESSARIL_EXCEPTION(FileSeekError, IoError, "File seek error.", kStatusFailed)

// Failures reported by another library; never thrown by itself.
class LibError : public RepExp {
 protected:
  using RepExp::RepExp;
};

TESSARIL_EXCEPTION(TolkaError, LibError, "Rix error.", kStatusFailed)      // raster-output library
TESSARIL_EXCEPTION(DocPropError, LibError, "Docprop error.", kStatusFailed)  // print-properties library
TESSARIL_EXCEPTION(PmpError, LibError, "Pmp error.", kStatusFailed)        // raster drawing engine
TESSARIL_EXCEPTION(KepError, LibError, "Kep error.", kStatusFailed)        // spool channel
TESSARIL_EXCEPTION(ZulError, LibError, "Zul error.", kStatusFailed)        // progress callback
TESSARIL_EXCEPTION(KfeError, LibError, "Kfe error.", kStatusFailed)        // photo correction engine
TESSARIL_EXCEPTION(DovError, LibError, "Dov error.", kStatusFailed)        // driver items

#undef TESSARIL_EXCEPTION

}  // namespace tessaril::ReplayException
