// The libraries the spool manager works with, each loaded at run time and
// bound by ordinal into a small binding object that frees the module when it
// is destroyed. A library or an ordinal that is missing leaves the function
// unbound; an operation whose function is unbound answers 0 without calling.
// Bindings do not change after construction, so several threads may call
// through one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hadrumel.h"
#include "platform/win32.h"
#include "tessaril.h"

namespace varnokel {

// Functions of the print-properties library, as the spool manager calls them.
typedef HGLOBAL(WINAPI* CreatePropertiesProc)(const char* path);
typedef HGLOBAL(WINAPI* CopyPropertiesProc)(HGLOBAL block);
typedef int(WINAPI* ReleasePropertiesProc)(HGLOBAL block);
typedef int(WINAPI* IsSamePropertiesProc)(HGLOBAL a, HGLOBAL b, int flag);
typedef int(WINAPI* GetOptionProc)(HGLOBAL block, int option, int kind, void* out, int size);
typedef int(WINAPI* SetOptionProc)(HGLOBAL block, int option, int kind, const void* in, int size);
typedef int(WINAPI* GetPaperTextProc)(HGLOBAL block, int kind, char* out, int size);

// Driver items the spool manager asks for.
inline constexpr int kItemHelpBase = 3;
inline constexpr int kItemPropertiesLibrary = 19;
inline constexpr int kItemUiResources = 20;
inline constexpr int kItemPreviewLibrary = 24;
inline constexpr int kItemMonitorInfoLibrary = 27;
inline constexpr int kItemPrintProcessor = 30;
inline constexpr int kItemReplayEngine = 31;

class LibraryBinding {
 public:
  LibraryBinding(const LibraryBinding&) = delete;
  LibraryBinding& operator=(const LibraryBinding&) = delete;
  virtual ~LibraryBinding();

  bool loaded() const { return module_ != nullptr; }
  // Whether the function bound for `ordinal` exists.
  bool Has(WORD ordinal) const { return Find(ordinal) != nullptr; }

 protected:
  LibraryBinding() = default;
  // Loads `name` as it is and binds each of `ordinals` (count of them).
  void Load(const char* name, const WORD* ordinals, size_t count);
  void Unload();
  FARPROC Find(WORD ordinal) const;
  template <class Proc>
  Proc Get(WORD ordinal) const {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(Find(ordinal)));
  }

 private:
  static constexpr size_t kMaxOrdinals = 32;
  HMODULE module_ = nullptr;
  WORD ordinals_[kMaxOrdinals] = {};
  FARPROC procs_[kMaxOrdinals] = {};
  size_t count_ = 0;
};

// "Hadrumel.DLL": printer channels, sheet data files, bidirectional channels
// and the pause bracket.
class SpoolChannelBinding : public LibraryBinding {
 public:
  SpoolChannelBinding();

  BOOL OpenPrinterChannel(const char* printer, HANDLE* out, const ChannelDefaults* defaults,
                          const void* output_mode) const;
  BOOL ClosePrinterChannel(HANDLE channel) const;
  DWORD StartChannelDoc(HANDLE channel, DWORD level, const void* doc_info) const;
  BOOL EndChannelDoc(HANDLE channel) const;
  BOOL WriteChannel(HANDLE channel, const void* bytes, DWORD length, DWORD* written) const;
  BOOL SetChannelJob(HANDLE channel, DWORD job_id, DWORD level, void* job, DWORD command) const;
  BOOL GetChannelJob(HANDLE channel, DWORD job_id, DWORD level, void* buffer, DWORD size, DWORD* needed) const;
  BOOL GetChannelPrinter(HANDLE channel, DWORD level, void* buffer, DWORD size, DWORD* needed) const;
  DWORD SetChannelPrinterData(HANDLE channel, const char* name, DWORD type, const void* data, DWORD size) const;
  DWORD GetChannelPrinterData(HANDLE channel, const char* name, DWORD* type, void* buffer, DWORD size,
                              DWORD* needed) const;
  BOOL EnumChannelPorts(const char* name, DWORD level, void* buffer, DWORD size, DWORD* needed, DWORD* count) const;
  BOOL EnumChannelPrinters(DWORD flags, const char* name, DWORD level, void* buffer, DWORD size, DWORD* needed,
                           DWORD* count) const;
  BOOL OpenDataFile(const char* path, HANDLE* out) const;
  BOOL CloseDataFile(HANDLE file) const;
  BOOL ReadDataFile(HANDLE file, void* buffer, DWORD length, DWORD* read) const;
  DWORD SeekDataFile(HANDLE file, LONG distance, DWORD origin) const;
  DWORD GetDataFileSize(HANDLE file) const;
  BOOL ReleaseDataFile(const char* path) const;
  int OpenBidiChannels(const char* printer, int reserved, HBIDILIST* out) const;
  void CloseBidiChannels(HBIDILIST channels) const;
  void BeginChannelPause() const;
  void EndChannelPause() const;
};

// "Sorvenic.DLL", open for one printer for the binding's lifetime.
class DriverItemsBinding : public LibraryBinding {
 public:
  // The model name may be null (the spool manager always passes null).
  explicit DriverItemsBinding(const char* printer, const char* model = nullptr);
  ~DriverItemsBinding() override;

  bool opened() const { return items_ != nullptr; }
  // The item's text, or null when the item or the handle is missing.
  const char* GetItem(int id) const;

 private:
  void* items_ = nullptr;
};

// The replay engine named by the printer's driver item 31, initialised with
// the caller's block for the binding's lifetime.
class ReplayEngineBinding : public LibraryBinding {
 public:
  ReplayEngineBinding(const char* printer, const ReplayInitBlock* block);
  ~ReplayEngineBinding() override;

  HREPLAYENGINE engine() const { return engine_; }

  int GetLastStatus() const;
  HREPLAYJOB CreateJob(const char* printer, const ReplayJobParams* params) const;
  int CloseJob(HREPLAYJOB job) const;
  void SetJob(HREPLAYJOB job, int state) const;
  HREPLAYSOURCE OpenJournal(HREPLAYJOB job, const char* path) const;
  void CloseJournal(HREPLAYSOURCE source) const;
  int CreateDoc(HREPLAYJOB job, HGLOBAL properties, int type, const void* record, void* target) const;
  void CloseDoc(HREPLAYJOB job) const;
  int ResetDoc(HREPLAYJOB job, HGLOBAL properties) const;
  int PreDrawSheet(HREPLAYJOB job, HREPLAYSOURCE* sources, int count, const SheetSelect* select) const;
  void PostDrawSheet(HREPLAYJOB job) const;
  int DrawSheet(HREPLAYJOB job, const BitmapDrawTarget* a, void* b) const;

 private:
  HREPLAYENGINE engine_ = nullptr;
};

// The print-properties library named by the printer's driver item 19.
class PropertiesBinding : public LibraryBinding {
 public:
  explicit PropertiesBinding(const char* printer);

  HGLOBAL CreateProperties(const char* path) const;
  HGLOBAL CopyProperties(HGLOBAL block) const;
  int ReleaseProperties(HGLOBAL block) const;
  int IsSame(HGLOBAL a, HGLOBAL b, int flag) const;
  int GetOption(HGLOBAL block, int option, int kind, void* out, int size) const;
  int SetOption(HGLOBAL block, int option, int kind, const void* in, int size) const;
  int GetPaperString(HGLOBAL block, int kind, char* out, int size) const;
};

// The driver item `id` of `printer` as a text; empty when it cannot be read.
std::string ReadDriverItem(const char* printer, int id);

}  // namespace varnokel
