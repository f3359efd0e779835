/*
 * Passes calls on to the job they name, after Need has refused a null one, and keeps the set of
 * jobs linked to this engine. Job and engine point at each other, so changes to the links go under
 * one lock shared by all engines.
 */
#include "replay_engine.h"

#include "live_handles.h"
#include "parent_links.h"
#include "replay_exception.h"
#include "replay_job.h"

namespace tessaril {
namespace {

ReplayJob& Need(ReplayJob* job) {
  if (!job) throw ReplayException::InvalidArg();
  return *job;
}

}  // namespace

std::mutex& ParentLinksLock() {
  // Made on first use, which the language guarantees to be thread-safe.
  static std::mutex lock;
  return lock;
}

ReplayEngine::ReplayEngine(const ReplayInitBlock& block) : size_(block.size), module_(block.module) {
  // Keyed by the handle the exports hand out.
  Live().Add(static_cast<TessarilEngine*>(this), [](void* handle) noexcept {
    // Casts back through TessarilEngine, the type the pointer had when it became a void*.
    delete static_cast<ReplayEngine*>(static_cast<TessarilEngine*>(handle));
  });
}

ReplayEngine::~ReplayEngine() {
  Live().Remove(static_cast<TessarilEngine*>(this));
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  // Jobs are cut loose, not deleted; they still have to be closed.
  for (ReplayJob* job : jobs_) job->Orphan();
  jobs_.clear();
}

void ReplayEngine::Adopt(ReplayJob* job) {
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  jobs_.insert(job);
}

// Takes no lock, unlike Adopt: call it with ParentLinksLock() held.
void ReplayEngine::Forget(ReplayJob* job) { jobs_.erase(job); }

ReplayJob* ReplayEngine::CreateJob(const char* printer, const ReplayJobParams* params) {
  // Does not enter the job in jobs_; that is left to Adopt.
  return new ReplayJob(this, printer, params);
}

// Null is allowed here, since deleting it does nothing.
void ReplayEngine::CloseJob(ReplayJob* job) noexcept { delete job; }

void ReplayEngine::SetJob(ReplayJob* job, int state) { Need(job).SetJob(state); }

PageSource* ReplayEngine::OpenJournal(ReplayJob* job, const char* path) { return Need(job).OpenJournal(path); }

void ReplayEngine::CloseJournal(ReplayJob* job, PageSource* source) { Need(job).CloseJournal(source); }

void ReplayEngine::CreateDoc(ReplayJob* job, HGLOBAL properties, int type, const void* record1, void* record2) {
  Need(job).CreateDoc(properties, type, record1, record2);
}

void ReplayEngine::CloseDoc(ReplayJob* job) { Need(job).CloseDoc(); }

void ReplayEngine::ResetDoc(ReplayJob* job, HGLOBAL properties) { Need(job).ResetDoc(properties); }

void ReplayEngine::PreDrawSheet(ReplayJob* job, PageSource* const* sources, int count, const SheetSelect* select) {
  Need(job).PreDrawSheet(sources, count, select);
}

void ReplayEngine::PostDrawSheet(ReplayJob* job) { Need(job).PostDrawSheet(); }

int ReplayEngine::DrawSheet(ReplayJob* job, const BitmapDrawTarget* target, void* bits) {
  return Need(job).DrawSheet(target, bits);
}

}  // namespace tessaril
