/*
 * Carries a print job from its creation to its end by holding the state its documents share and
 * passing sheet calls on to the current document. CreateDoc must succeed before ResetDoc,
 * PreDrawSheet, PostDrawSheet or DrawSheet, which otherwise throw InvalidPtr; CloseDoc then
 * finishes and deletes the document. Page sources are opened separately, belong to the caller and
 * are only linked to the job. ParentLinksLock() guards those links as well as the one to the
 * engine, so parent and child can go in either order.
 */
#include "replay_job.h"

#include "bitmap_document.h"
#include "first_failure.h"
#include "live_handles.h"
#include "page_source.h"
#include "parent_links.h"
#include "print_document.h"
#include "record_store.h"
#include "replay_engine.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

// Checked before any member is made: every member needs them.
const ReplayJobParams& NeedParams(const char* printer, const ReplayJobParams* params) {
  if (!printer || !params) throw ReplayException::InvalidArg();
  return *params;
}

// Returns a copy, so the job does not rely on the caller's record after construction.
OutputModeRecord CopyOutputMode(const OutputModeRecord* record) {
  if (!record || record->version != kOutputModeVersion) throw ReplayException::InvalidArg();
  return *record;
}

}  // namespace

// The comma expression runs NeedParams before printer_ is built and before a later initializer
// dereferences params. The handle is registered in the body, so a member that throws leaves no
// entry for a half-made job.
ReplayJob::ReplayJob(ReplayEngine* engine, const char* printer, const ReplayJobParams* params)
    : engine_(engine),
      printer_((NeedParams(printer, params), printer)),
      items_(printer),
      output_mode_(CopyOutputMode(params->output_mode)),
      property_binder_(items_),
      objects_(params->object_path),
      control_(),
      progress_(engine->module(), params->progress_context) {
  // Keyed by the handle the exports hand out.
  Live().Add(static_cast<TessarilJob*>(this), [](void* handle) noexcept {
    // The void pointer was made from a TessarilJob pointer, so it must go back through that type;
    // the base part may lie at another address than the ReplayJob.
    delete static_cast<ReplayJob*>(static_cast<TessarilJob*>(handle));
  });
  engine->Adopt(this);
}

// The handle is withdrawn first, then the document goes while the members it points to still
// exist. Sources left open are orphaned, not deleted.
ReplayJob::~ReplayJob() {
  Live().Remove(static_cast<TessarilJob*>(this));
  Release();
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  for (PageSource* source : sources_) source->Orphan();
  sources_.clear();
  // Read under the lock, because Orphan() clears the link under it; null means the engine went
  // first.
  if (ReplayEngine* engine = engine_.load()) engine->Forget(this);
}

void ReplayJob::AdoptSource(PageSource* source) {
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  sources_.insert(source);
}

// Takes no lock itself, unlike AdoptSource: the caller must already hold ParentLinksLock().
void ReplayJob::ForgetSource(PageSource* source) { sources_.erase(source); }

PageSource* ReplayJob::CreatePageSource(const char* path) {
  if (!path) return new EmptyPageSource(this);
  return new JournalPageSource(this, path, &items_);
}

void ReplayJob::CheckDocumentRecords(int type, const void* record1, const void* record2) {
  switch (type) {
    case kReplayPrintDocument: {
      auto info = static_cast<const ReplayDocInfo*>(record1);
      if (!info || info->size != sizeof(ReplayDocInfo)) throw ReplayException::InvalidArg();
      return;
    }
    case kReplayBitmapDocument: {
      auto size = static_cast<const BitmapDocSize*>(record1);
      auto target = static_cast<const BitmapDocTarget*>(record2);
      if (!size || size->size != sizeof(BitmapDocSize)) throw ReplayException::InvalidArg();
      if (!target || target->size != sizeof(BitmapDocTarget)) throw ReplayException::InvalidArg();
      return;
    }
    default:
      throw ReplayException::InvalidArg();
  }
}

// These are pointers into the job, so a document must not outlive it.
DocumentContext ReplayJob::document_context() {
  return DocumentContext{&items_, &control_, &progress_, &property_binder_};
}

ReplayDocument* ReplayJob::CreateDocument(HGLOBAL properties, int type, const void* record1, void* record2) {
  CheckDocumentRecords(type, record1, record2);
  if (type == kReplayPrintDocument)
    return new PrintDocument(static_cast<const ReplayDocInfo*>(record1), document_context(), properties, objects_,
                             printer_.c_str(), output_mode_);
  // The check above let only two types through, so this one is a bitmap document.
  return new BitmapDocument(static_cast<const BitmapDocSize*>(record1), static_cast<BitmapDocTarget*>(record2),
                            document_context(), properties, objects_);
}

void ReplayJob::Release() noexcept { document_.reset(); }

void ReplayJob::SetJob(int state) { control_.SetJob(state); }

PageSource* ReplayJob::OpenJournal(const char* path) {
  std::unique_ptr<PageSource> source(CreatePageSource(path));
  source->Open();
  // Linked only once open; if Open throws, the unique_ptr deletes a source the job never listed.
  AdoptSource(source.get());
  return source.release();
}

void ReplayJob::CloseJournal(PageSource* source) noexcept {
  try {
    source->Close();
  } catch (...) {
    // closing never fails
  }
  delete source;
}

void ReplayJob::CreateDoc(HGLOBAL properties, int type, const void* record1, void* record2) {
  // The caller closes a document before making the next; one still held
  // goes first, so two never compete for the output.
  Release();
  // If this throws, the job has no document, since the earlier one is already gone.
  document_.reset(CreateDocument(properties, type, record1, record2));
}

void ReplayJob::CloseDoc() {
  if (!document_) return;
  // The document's output is ended in full before a failure of it is
  // reported; the document goes either way.
  FirstFailure failure;
  failure.Run([&] { document_->Finish(); });
  Release();
  failure.Rethrow();
}

ReplayDocument& ReplayJob::RequireDocument() const {
  if (!document_) throw ReplayException::InvalidPtr();
  return *document_;
}

void ReplayJob::ResetDoc(HGLOBAL properties) { RequireDocument().ResetDoc(properties, objects_); }

void ReplayJob::PreDrawSheet(PageSource* const* sources, int count, const SheetSelect* select) {
  RequireDocument().PreDrawSheet(sources, count, select);
}

void ReplayJob::PostDrawSheet() { RequireDocument().PostDrawSheet(); }

int ReplayJob::DrawSheet(const BitmapDrawTarget* target, void* bits) {
  // Looked up first, so a missing document throws before the job control or the object file is
  // touched.
  ReplayDocument& document = RequireDocument();
  control_.SetJob(kReplayJobRun);
  // Objects the spool manager added since the last sheet become readable.
  objects_.Reopen();
  return document.DrawSheet(target, bits);
}

}  // namespace tessaril
