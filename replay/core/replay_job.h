// One print job: the printer's driver items, the output mode, the properties
// library, job control, the progress callback and the current document.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "draw_objects.h"
#include "driver_items.h"
#include "job_control.h"
#include "platform/win32.h"
#include "progress_binding.h"
#include "property_binder.h"
#include "replay_document.h"
#include "tessaril.h"

struct TessarilJob {};

namespace tessaril {

class PageSource;
class ReplayEngine;

class ReplayJob : public TessarilJob {
 public:
  // Members are made in order; a failure destroys those already made.
  // DovError without driver items, InvalidArg for a missing printer name or
  // parameters or a bad output-mode record, the drawing-object reader's
  // failures (InvalidArg for a null path, InvalidHandle for a missing file,
  // OutOfRange for a file of another kind), InvalidHandle without the control
  // event, InvalidPtr when the caller's module lacks the progress callback.
  // Alive for handles (Live()) once made.
  ReplayJob(ReplayEngine* engine, const char* printer, const ReplayJobParams* params);
  ReplayJob(const ReplayJob&) = delete;
  ReplayJob& operator=(const ReplayJob&) = delete;

  virtual PageSource* CreatePageSource(const char* path);
  virtual ReplayDocument* CreateDocument(HGLOBAL properties, int type, const void* record1, void* record2);
  // Deletes the document.
  virtual void Release() noexcept;
  virtual ~ReplayJob();
  virtual void SetJob(int state);
  virtual PageSource* OpenJournal(const char* path);
  virtual void CloseJournal(PageSource* source) noexcept;
  virtual void CreateDoc(HGLOBAL properties, int type, const void* record1, void* record2);
  // Ends the document's output and deletes it; a failure of the ending
  // (the raster job's end, the channel's document end or close) is reported
  // once everything is done, with the first failure's status.
  virtual void CloseDoc();
  virtual void ResetDoc(HGLOBAL properties);
  virtual void PreDrawSheet(PageSource* const* sources, int count, const SheetSelect* select);
  virtual void PostDrawSheet();
  virtual int DrawSheet(const BitmapDrawTarget* target, void* bits);

  // The parent; null once the engine was released before the job.
  ReplayEngine* engine() const { return engine_.load(); }
  void Orphan() { engine_ = nullptr; }  // under ParentLinksLock()
  // Links to the open sources, under ParentLinksLock().
  void AdoptSource(PageSource* source);
  void ForgetSource(PageSource* source);

  const std::string& printer() const { return printer_; }
  const DriverItems& items() const { return items_; }
  const OutputModeRecord& output_mode() const { return output_mode_; }
  PropertyLibraryBinder& property_binder() { return property_binder_; }
  // The job's drawing-object file, open from the job's creation on and
  // opened again before every sheet.
  DrawObjectReader& objects() { return objects_; }
  JobControl& control() { return control_; }
  const ProgressBinding& progress() const { return progress_; }
  ReplayDocument* document() const { return document_.get(); }
  // What a document of this job works with.
  DocumentContext document_context();

 protected:
  // The document type and the size words of its records (InvalidArg).
  static void CheckDocumentRecords(int type, const void* record1, const void* record2);

 private:
  ReplayDocument& RequireDocument() const;

  std::atomic<ReplayEngine*> engine_;
  std::string printer_;
  DriverItems items_;
  OutputModeRecord output_mode_;
  PropertyLibraryBinder property_binder_;
  DrawObjectReader objects_;
  JobControl control_;
  ProgressBinding progress_;
  std::unique_ptr<ReplayDocument> document_;

  // Sources still open, so that closing the job first leaves none of them
  // pointing at it.
  std::set<PageSource*> sources_;  // under ParentLinksLock()
};

}  // namespace tessaril
