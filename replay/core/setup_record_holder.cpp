#include "setup_record_holder.h"

#include "replay_exception.h"

namespace tessaril {

SetupRecordHolder::SetupRecordHolder(HGLOBAL properties, PropertyLibraryBinder* binder, StructKind kind)
    : properties_(properties), binder_(binder), kind_(kind) {
  if (!properties_ || !binder_) throw ReplayException::InvalidArg();
  record_ = binder_->CreateStruct(properties_, kind_);
  try {
    binder_->GetStruct(properties_, kind_, record_);
  } catch (...) {
    try {
      binder_->DestroyStruct(properties_, kind_, record_);
    } catch (...) {
      // the first failure is the one to report
    }
    record_ = nullptr;
    throw;
  }
}

SetupRecordHolder::~SetupRecordHolder() {
  if (!record_) return;
  try {
    binder_->DestroyStruct(properties_, kind_, record_);
  } catch (...) {
    // a record that cannot be destroyed is the properties library's loss
  }
}

}  // namespace tessaril
