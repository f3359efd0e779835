// A set-up record of the properties library, made and filled for one call
// into the raster-output library and destroyed right after it.
#pragma once

#include "platform/win32.h"
#include "property_binder.h"

namespace tessaril {

class SetupRecordHolder {
 public:
  // Both must be non-null (InvalidArg). When filling fails, the record is
  // destroyed before the failure passes on.
  SetupRecordHolder(HGLOBAL properties, PropertyLibraryBinder* binder, StructKind kind);
  ~SetupRecordHolder();
  SetupRecordHolder(const SetupRecordHolder&) = delete;
  SetupRecordHolder& operator=(const SetupRecordHolder&) = delete;

  void* record() const { return record_; }
  template <class Record>
  const Record* as() const {
    return static_cast<const Record*>(record_);
  }

 private:
  HGLOBAL properties_;
  PropertyLibraryBinder* binder_;
  StructKind kind_;
  void* record_ = nullptr;
};

}  // namespace tessaril
