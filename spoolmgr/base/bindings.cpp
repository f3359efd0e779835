/*
 * Loads the channel, driver-item, replay and properties libraries and forwards calls into them.
 * LibraryBinding keeps the module and a table of ordinals beside their addresses; derived
 * constructors fill it through Load, and the forwarding methods look their address up at call time
 * through Get and Find. The names of the replay and properties libraries are not fixed: their
 * constructors read them with ReadDriverItem, which opens a DriverItemsBinding just for that read.
 * A handle opened by a constructor is closed in the derived destructor, which runs before the base
 * destructor frees the module holding the closing function.
 */
#include "base/bindings.h"

#include "sorvenic.h"

namespace varnokel {

// A binding that has already unloaded itself, as DriverItemsBinding does after a failed open,
// passes through here without effect, since Unload leaves module_ null and count_ 0.
LibraryBinding::~LibraryBinding() { Unload(); }

// A fresh binding stays empty when the name is null or empty, when more than kMaxOrdinals are
// asked for, or when the module does not load: count_ remains 0 and Find answers null for every
// ordinal. Call it only while nothing is loaded, because module_ is overwritten without freeing an
// earlier module.
void LibraryBinding::Load(const char* name, const WORD* ordinals, size_t count) {
  if (!name || !*name || count > kMaxOrdinals) return;
  module_ = LoadLibraryA(name);
  if (!module_) return;
  count_ = count;
  for (size_t i = 0; i < count; ++i) {
    ordinals_[i] = ordinals[i];
    // MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer, which makes
    // GetProcAddress look it up by number. A null result is stored like an address, so a missing
    // export costs that one function and not the whole binding.
    procs_[i] = GetProcAddress(module_, MAKEINTRESOURCEA(ordinals[i]));
  }
}

// Can be called repeatedly: the second call finds no module and an empty table.
void LibraryBinding::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  // Has to run before count_ is reset, as count_ bounds the loop. The ordinals may stay behind,
  // because Find does not look past count_.
  for (size_t i = 0; i < count_; ++i) procs_[i] = nullptr;
  count_ = 0;
}

// Compares by value, so the order in which a constructor lists its ordinals has no effect on the
// result. Null means either that the ordinal was not in the list given to Load or that the library
// does not export it; callers cannot tell the two apart.
FARPROC LibraryBinding::Find(WORD ordinal) const {
  for (size_t i = 0; i < count_; ++i) {
    if (ordinals_[i] == ordinal) return procs_[i];
  }
  return nullptr;
}

// Calls the function bound for `ordinal`, or answers `none` without calling.
#define FORWARD(Proc, ordinal, none, ...)        \
  do {                                           \
    auto fn = Get<Proc>(ordinal);                \
    return fn ? fn(__VA_ARGS__) : (none);        \
  } while (0)

namespace ho = hadrumel_ordinal;

SpoolChannelBinding::SpoolChannelBinding() {
  // The order the channel library's functions are bound in.
  static constexpr WORD kOrdinals[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  13,  12,
                                       14,  15,  101, 102, 103, 104, 105, 106, 201, 202, 203, 204, 205,
                                       206, 207, 301, 302};
  // The list holds 30 ordinals and the table has room for 32. Growing it past 32 would make Load
  // return before loading anything, which unbinds the whole channel and not just the extra
  // entries.
  Load(kSpoolChannelLibrary, kOrdinals, sizeof(kOrdinals) / sizeof(kOrdinals[0]));
}

BOOL SpoolChannelBinding::OpenPrinterChannel(const char* printer, HANDLE* out, const ChannelDefaults* defaults,
                                             const void* output_mode) const {
  // FORWARD contains the return statement, so code placed after it would not run. When the
  // function is unbound, the out parameters are left as the caller set them.
  FORWARD(OpenPrinterChannelProc, ho::kOpenPrinterChannel, FALSE, printer, out, defaults, output_mode);
}
BOOL SpoolChannelBinding::ClosePrinterChannel(HANDLE channel) const {
  FORWARD(ClosePrinterChannelProc, ho::kClosePrinterChannel, FALSE, channel);
}
DWORD SpoolChannelBinding::StartChannelDoc(HANDLE channel, DWORD level, const void* doc_info) const {
  FORWARD(StartChannelDocProc, ho::kStartChannelDoc, 0u, channel, level, doc_info);
}
BOOL SpoolChannelBinding::EndChannelDoc(HANDLE channel) const {
  FORWARD(EndChannelDocProc, ho::kEndChannelDoc, FALSE, channel);
}
BOOL SpoolChannelBinding::WriteChannel(HANDLE channel, const void* bytes, DWORD length, DWORD* written) const {
  FORWARD(WriteChannelProc, ho::kWriteChannel, FALSE, channel, bytes, length, written);
}
BOOL SpoolChannelBinding::SetChannelJob(HANDLE channel, DWORD job_id, DWORD level, void* job, DWORD command) const {
  FORWARD(SetChannelJobProc, ho::kSetChannelJob, FALSE, channel, job_id, level, job, command);
}
BOOL SpoolChannelBinding::GetChannelJob(HANDLE channel, DWORD job_id, DWORD level, void* buffer, DWORD size,
                                        DWORD* needed) const {
  FORWARD(GetChannelJobProc, ho::kGetChannelJob, FALSE, channel, job_id, level, buffer, size, needed);
}
BOOL SpoolChannelBinding::GetChannelPrinter(HANDLE channel, DWORD level, void* buffer, DWORD size,
                                            DWORD* needed) const {
  FORWARD(GetChannelPrinterProc, ho::kGetChannelPrinter, FALSE, channel, level, buffer, size, needed);
}
DWORD SpoolChannelBinding::SetChannelPrinterData(HANDLE channel, const char* name, DWORD type, const void* data,
                                                 DWORD size) const {
  // Unbound: not written (a non-zero registry-style answer).
  FORWARD(SetChannelPrinterDataProc, ho::kSetChannelPrinterData, static_cast<DWORD>(ERROR_INVALID_FUNCTION),
          channel, name, type, data, size);
}
DWORD SpoolChannelBinding::GetChannelPrinterData(HANDLE channel, const char* name, DWORD* type, void* buffer,
                                                 DWORD size, DWORD* needed) const {
  // Zero is ERROR_SUCCESS in this style of answer, so the unbound case must be non-zero or callers
  // would take the untouched buffer for data that was read.
  FORWARD(GetChannelPrinterDataProc, ho::kGetChannelPrinterData, static_cast<DWORD>(ERROR_INVALID_FUNCTION),
          channel, name, type, buffer, size, needed);
}
BOOL SpoolChannelBinding::EnumChannelPorts(const char* name, DWORD level, void* buffer, DWORD size, DWORD* needed,
                                           DWORD* count) const {
  FORWARD(EnumChannelPortsProc, ho::kEnumChannelPorts, FALSE, name, level, buffer, size, needed, count);
}
BOOL SpoolChannelBinding::EnumChannelPrinters(DWORD flags, const char* name, DWORD level, void* buffer, DWORD size,
                                              DWORD* needed, DWORD* count) const {
  FORWARD(EnumChannelPrintersProc, ho::kEnumChannelPrinters, FALSE, flags, name, level, buffer, size, needed, count);
}
BOOL SpoolChannelBinding::OpenDataFile(const char* path, HANDLE* out) const {
  FORWARD(OpenDataFileProc, ho::kOpenDataFile, FALSE, path, out);
}
BOOL SpoolChannelBinding::CloseDataFile(HANDLE file) const {
  FORWARD(CloseDataFileProc, ho::kCloseDataFile, FALSE, file);
}
BOOL SpoolChannelBinding::ReadDataFile(HANDLE file, void* buffer, DWORD length, DWORD* read) const {
  FORWARD(ReadDataFileProc, ho::kReadDataFile, FALSE, file, buffer, length, read);
}
DWORD SpoolChannelBinding::SeekDataFile(HANDLE file, LONG distance, DWORD origin) const {
  // Zero would be a valid position, the start of the file, so the unbound answer is the Win32
  // failure value 0xFFFFFFFF.
  FORWARD(SeekDataFileProc, ho::kSeekDataFile, INVALID_SET_FILE_POINTER, file, distance, origin);
}
DWORD SpoolChannelBinding::GetDataFileSize(HANDLE file) const {
  // An unbound function looks the same as an empty file here; Has tells them apart.
  FORWARD(GetDataFileSizeProc, ho::kGetDataFileSize, 0u, file);
}
BOOL SpoolChannelBinding::ReleaseDataFile(const char* path) const {
  FORWARD(ReleaseDataFileProc, ho::kReleaseDataFile, FALSE, path);
}
int SpoolChannelBinding::OpenBidiChannels(const char* printer, int reserved, HBIDILIST* out) const {
  // The channel answers 0 for an opened list: unbound is a failure.
  FORWARD(OpenBidiChannelsProc, ho::kOpenBidiChannels, -1, printer, reserved, out);
}
void SpoolChannelBinding::CloseBidiChannels(HBIDILIST channels) const {
  // There is no result to give back, so the call is simply skipped when unbound; FORWARD would
  // need a value for its other branch.
  if (auto fn = Get<CloseBidiChannelsProc>(ho::kCloseBidiChannels)) fn(channels);
}
void SpoolChannelBinding::BeginChannelPause() const {
  if (auto fn = Get<ChannelPauseProc>(ho::kBeginChannelPause)) fn();
}
void SpoolChannelBinding::EndChannelPause() const {
  if (auto fn = Get<ChannelPauseProc>(ho::kEndChannelPause)) fn();
}

// After construction the binding is either fully open, with module and handle, or completely
// empty; opened() and loaded() therefore agree.
DriverItemsBinding::DriverItemsBinding(const char* printer, const char* model) {
  static constexpr WORD kOrdinals[] = {kOrdinalDriverItemsOpen, kOrdinalDriverItemsGetString,
                                       kOrdinalDriverItemsGetList, kOrdinalDriverItemsClose};
  // The count is written by hand and must match the number of entries in kOrdinals.
  Load("Sorvenic.DLL", kOrdinals, 4);
  auto open = Get<DriverItemsOpenProc>(kOrdinalDriverItemsOpen);
  HDRIVERITEMS items = nullptr;
  // The tests go from left to right: open is checked before it is called, and items is looked at
  // only after open has answered 0.
  if (!open || open(&items, printer, model) != 0 || !items) {
    // A printer the library does not know: neither module nor handle.
    Unload();
    return;
  }
  items_ = items;
}

// The close function lives in the module, so the handle has to be closed here, while the base
// class still holds the library.
DriverItemsBinding::~DriverItemsBinding() {
  if (items_) {
    if (auto close = Get<DriverItemsCloseProc>(kOrdinalDriverItemsClose)) close(static_cast<HDRIVERITEMS>(items_));
  }
  items_ = nullptr;
}

const char* DriverItemsBinding::GetItem(int id) const {
  if (!items_) return nullptr;
  auto get = Get<DriverItemsGetStringProc>(kOrdinalDriverItemsGetString);
  return get ? get(static_cast<HDRIVERITEMS>(items_), id) : nullptr;
}

// Opens and closes the driver items once per call. An unknown printer, a missing library and a
// missing item all give the same empty text.
std::string ReadDriverItem(const char* printer, int id) {
  DriverItemsBinding items(printer);
  const char* text = items.GetItem(id);
  // The string is built before items is destroyed, so the text is copied while its handle and
  // module are still open.
  return text ? std::string(text) : std::string();
}

// The driver items are closed again before the engine's library is loaded. An empty name makes
// Load return early, and engine_ then stays null. It can also be null with the library loaded,
// when the initialise function is unbound or answers null, so loaded() alone does not prove that
// there is an engine.
ReplayEngineBinding::ReplayEngineBinding(const char* printer, const ReplayInitBlock* block) {
  static constexpr WORD kOrdinals[] = {
      kOrdinalReplayInitialize,  kOrdinalReplayRelease,    kOrdinalReplayGetLastStatus, kOrdinalReplayCreateJob,
      kOrdinalReplayCloseJob,    kOrdinalReplaySetJob,     kOrdinalReplayOpenJournal,   kOrdinalReplayCloseJournal,
      kOrdinalReplayCreateDoc,   kOrdinalReplayCloseDoc,   kOrdinalReplayResetDoc,      kOrdinalReplayPreDrawSheet,
      kOrdinalReplayPostDrawSheet, kOrdinalReplayDrawSheet};
  const std::string name = ReadDriverItem(printer, kItemReplayEngine);
  Load(name.c_str(), kOrdinals, sizeof(kOrdinals) / sizeof(kOrdinals[0]));
  if (auto init = Get<ReplayInitializeProc>(kOrdinalReplayInitialize)) engine_ = init(block);
}

// Releases the engine while its library is still loaded; a null engine_ is not passed on.
ReplayEngineBinding::~ReplayEngineBinding() {
  if (engine_) {
    if (auto release = Get<ReplayReleaseProc>(kOrdinalReplayRelease)) release(engine_);
  }
  engine_ = nullptr;
}

int ReplayEngineBinding::GetLastStatus() const {
  FORWARD(ReplayGetLastStatusProc, kOrdinalReplayGetLastStatus, 0, engine_);
}
HREPLAYJOB ReplayEngineBinding::CreateJob(const char* printer, const ReplayJobParams* params) const {
  if (!printer || !params) return nullptr;
  FORWARD(ReplayCreateJobProc, kOrdinalReplayCreateJob, nullptr, engine_, printer, params);
}
int ReplayEngineBinding::CloseJob(HREPLAYJOB job) const {
  // Null jobs are stopped here and in the methods below, so the result of a failed CreateJob can
  // be handed on without reaching the engine.
  if (!job) return 0;
  FORWARD(ReplayCloseJobProc, kOrdinalReplayCloseJob, 0, job);
}
void ReplayEngineBinding::SetJob(HREPLAYJOB job, int state) const {
  if (!job) return;
  if (auto fn = Get<ReplaySetJobProc>(kOrdinalReplaySetJob)) fn(job, state);
}
HREPLAYSOURCE ReplayEngineBinding::OpenJournal(HREPLAYJOB job, const char* path) const {
  if (!job) return nullptr;
  FORWARD(ReplayOpenJournalProc, kOrdinalReplayOpenJournal, nullptr, job, path);
}
void ReplayEngineBinding::CloseJournal(HREPLAYSOURCE source) const {
  if (!source) return;
  if (auto fn = Get<ReplayCloseJournalProc>(kOrdinalReplayCloseJournal)) fn(source);
}
int ReplayEngineBinding::CreateDoc(HREPLAYJOB job, HGLOBAL properties, int type, const void* record,
                                   void* target) const {
  // Only the job and the properties are checked; type, record and target go to the engine as they
  // are.
  if (!job || !properties) return 0;
  FORWARD(ReplayCreateDocProc, kOrdinalReplayCreateDoc, 0, job, properties, type, record, target);
}
void ReplayEngineBinding::CloseDoc(HREPLAYJOB job) const {
  if (!job) return;
  if (auto fn = Get<ReplayCloseDocProc>(kOrdinalReplayCloseDoc)) fn(job);
}
int ReplayEngineBinding::ResetDoc(HREPLAYJOB job, HGLOBAL properties) const {
  if (!job || !properties) return 0;
  FORWARD(ReplayResetDocProc, kOrdinalReplayResetDoc, 0, job, properties);
}
int ReplayEngineBinding::PreDrawSheet(HREPLAYJOB job, HREPLAYSOURCE* sources, int count,
                                      const SheetSelect* select) const {
  if (!job) return 0;
  FORWARD(ReplayPreDrawSheetProc, kOrdinalReplayPreDrawSheet, 0, job, sources, count, select);
}
void ReplayEngineBinding::PostDrawSheet(HREPLAYJOB job) const {
  if (!job) return;
  if (auto fn = Get<ReplayPostDrawSheetProc>(kOrdinalReplayPostDrawSheet)) fn(job);
}
int ReplayEngineBinding::DrawSheet(HREPLAYJOB job, const BitmapDrawTarget* a, void* b) const {
  if (!job) return 0;
  FORWARD(ReplayDrawSheetProc, kOrdinalReplayDrawSheet, 0, job, a, b);
}

PropertiesBinding::PropertiesBinding(const char* printer) {
  // The methods below repeat these numbers as literals. An ordinal used there but absent here
  // would give the fallback answer even if the library exports it.
  static constexpr WORD kOrdinals[] = {200, 208, 201, 202, 203, 204, 205, 206};
  const std::string name = ReadDriverItem(printer, kItemPropertiesLibrary);
  Load(name.c_str(), kOrdinals, sizeof(kOrdinals) / sizeof(kOrdinals[0]));
}

HGLOBAL PropertiesBinding::CreateProperties(const char* path) const {
  FORWARD(CreatePropertiesProc, 200, nullptr, path);
}
HGLOBAL PropertiesBinding::CopyProperties(HGLOBAL block) const { FORWARD(CopyPropertiesProc, 208, nullptr, block); }
// Blocks are passed on unchecked, null included, unlike the jobs of the replay engine.
int PropertiesBinding::ReleaseProperties(HGLOBAL block) const { FORWARD(ReleasePropertiesProc, 201, 0, block); }
int PropertiesBinding::IsSame(HGLOBAL a, HGLOBAL b, int flag) const {
  FORWARD(IsSamePropertiesProc, 202, 0, a, b, flag);
}
int PropertiesBinding::GetOption(HGLOBAL block, int option, int kind, void* out, int size) const {
  // When unbound, nothing is written to out, so a value the caller put there beforehand survives a
  // 0 answer.
  FORWARD(GetOptionProc, 204, 0, block, option, kind, out, size);
}
int PropertiesBinding::SetOption(HGLOBAL block, int option, int kind, const void* in, int size) const {
  FORWARD(SetOptionProc, 205, 0, block, option, kind, in, size);
}
int PropertiesBinding::GetPaperString(HGLOBAL block, int kind, char* out, int size) const {
  FORWARD(GetPaperTextProc, 206, 0, block, kind, out, size);
}

#undef FORWARD

}  // namespace varnokel
