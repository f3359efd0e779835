// The engine made by ReplayInitialize: the caller's two words, and the jobs
// made on it, so that releasing the engine first leaves no job pointing at it.
#pragma once

#include <set>

#include "platform/win32.h"
#include "tessaril.h"

struct TessarilEngine {};

namespace tessaril {

class PageSource;
class ReplayJob;

class ReplayEngine : public TessarilEngine {
 public:
  // Alive for handles (Live()) once made.
  explicit ReplayEngine(const ReplayInitBlock& block);
  ReplayEngine(const ReplayEngine&) = delete;
  ReplayEngine& operator=(const ReplayEngine&) = delete;

  // Jobs still open lose their parent: calls on them fail from then on.
  virtual ~ReplayEngine();
  virtual ReplayJob* CreateJob(const char* printer, const ReplayJobParams* params);
  virtual void CloseJob(ReplayJob* job) noexcept;
  // Each of these throws InvalidArg for a null job and forwards to it.
  virtual void SetJob(ReplayJob* job, int state);
  virtual PageSource* OpenJournal(ReplayJob* job, const char* path);
  virtual void CloseJournal(ReplayJob* job, PageSource* source);
  virtual void CreateDoc(ReplayJob* job, HGLOBAL properties, int type, const void* record1, void* record2);
  virtual void CloseDoc(ReplayJob* job);
  virtual void ResetDoc(ReplayJob* job, HGLOBAL properties);
  virtual void PreDrawSheet(ReplayJob* job, PageSource* const* sources, int count, const SheetSelect* select);
  virtual void PostDrawSheet(ReplayJob* job);
  virtual int DrawSheet(ReplayJob* job, const BitmapDrawTarget* target, void* bits);

  HMODULE module() const { return module_; }
  uint32_t size_word() const { return size_; }

  // Links to the jobs, under ParentLinksLock().
  void Adopt(ReplayJob* job);
  void Forget(ReplayJob* job);

 private:
  uint32_t size_;
  HMODULE module_;
  std::set<ReplayJob*> jobs_;  // under ParentLinksLock()
};

}  // namespace tessaril
