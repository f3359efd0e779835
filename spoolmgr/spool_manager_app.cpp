#include "spool_manager_app.h"

#include <new>


namespace varnokel {
namespace {

constexpr char kInstanceMutexPrefix[] = "OrvikCreateReplayProcess";
constexpr char kPortMutexPrefix[] = "OrvikSpoolManager";

// Mutexes are made inheritable, without a security descriptor, and owned by
// the creating thread.
HANDLE CreateOwnedMutex(const std::string& name) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof(sa);  // 12 on the 32-bit build
  sa.lpSecurityDescriptor = nullptr;
  sa.bInheritHandle = TRUE;
  return CreateMutexA(&sa, TRUE, name.c_str());
}

bool Acquired(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

// Gives up every ownership this thread holds (created owned, then waited
// for: two), then the handle.
void ReleaseAndClose(HANDLE* mutex) {
  if (!*mutex) return;
  while (ReleaseMutex(*mutex)) {
  }
  CloseHandle(*mutex);
  *mutex = nullptr;
}

std::string MutexSafe(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace

MutexNames MakeMutexNames(JournalReader& journal) {
  std::string port = journal.GetOutputPort();
  if (!port.empty() && port.back() == ':') port.pop_back();
  std::string version = journal.GetValue(kKeyHeader, true);
  if (version.size() > 6) version = version.substr(version.size() - 6);
  MutexNames names;
  names.instance = kInstanceMutexPrefix + MutexSafe(version + port);
  names.port = kPortMutexPrefix + MutexSafe(port);
  return names;
}

bool SpoolManagerApp::Work::SetUpJob(JobController& c, const char* journal, JobSetup* setup) {
  {
    JournalReader reader(journal ? journal : "");
    if (reader.status() == kJournalOk) nbprint_.Load(reader.GetValue(kKeyPrinterName, true).c_str());
  }
  return inner_.SetUpJob(c, journal, setup);
}

SpoolManagerApp::SpoolManagerApp(HMODULE instance) : instance_(instance ? instance : GetModuleHandleA(nullptr)) {}

SpoolManagerApp::~SpoolManagerApp() { ExitInstance(); }

StartEnd SpoolManagerApp::Run(const std::string& journal, AppHost& host, const DialogOptions& options) {
  StartEnd end = StartEnd::kOutOfMemory;
  try {
    end = InitInstance(journal, host, options);
  } catch (const std::bad_alloc&) {
    end = StartEnd::kOutOfMemory;
  }
  ExitInstance();
  return end;
}

StartEnd SpoolManagerApp::InitInstance(const std::string& path, AppHost& host, const DialogOptions& options) {
  // 1. The 3-D control look is the platform's own here.
  // 2. The journal of the command line.
  JournalReader journal(path);
  journal_status_ = journal.status();
  journal_error_ = journal_status_ == kJournalFile ? GetLastError() : 0;
  if (journal.status() != kJournalOk) return StartEnd::kJournal;
  // 3. Printer, port and the journal format's suffix.
  printer_ = journal.GetValue(kKeyPrinterName, true);
  port_ = journal.GetOutputPort();
  if (!port_.empty() && port_.back() == ':') port_.pop_back();
  names_ = MakeMutexNames(journal);
  // 4. The only spool manager of this journal format and port.
  instance_mutex_ = CreateOwnedMutex(names_.instance);
  if (!instance_mutex_) return StartEnd::kInstanceMutex;
  if (!Acquired(WaitForSingleObject(instance_mutex_, 0))) return StartEnd::kOtherInstance;
  // 5. One of the port's spool managers at a time.
  port_mutex_ = CreateOwnedMutex(names_.port);
  if (!port_mutex_) return StartEnd::kPortMutex;
  WaitForSingleObject(port_mutex_, INFINITE);
  // 6. What earlier runs left.
  journal.CleanUpLeftovers();
  // 7. The spool channel.
  channel_ = std::make_unique<SpoolChannelBinding>();
  if (!channel_->loaded()) return StartEnd::kChannelLibrary;
  // 8. The printer's bidirectional channels (the result is not needed).
  channel_->OpenBidiChannels(printer_.c_str(), 0, &bidi_channels_);
  // 9. The replay engine. A null engine handle does not end the start-up:
  // every job then fails in the engine.
  const ReplayInitBlock block{8, instance_};
  engine_ = std::make_unique<ReplayEngineBinding>(printer_.c_str(), &block);
  if (!engine_->loaded()) return StartEnd::kEngineLibrary;
  // 10. The job controller and its three threads.
  work_ = std::make_unique<Work>(host.Work(*this), nbprint_);
  controller_ = std::make_unique<JobController>(printer_.c_str(), port_.c_str(), *engine_, *channel_, *work_);
  if (!controller_->valid()) return StartEnd::kController;
  // 11. The queue and the dialog on it.
  JobList list(journal, *controller_, this, nullptr);
  JobListDialog dialog(list, *controller_, nullptr, options);
  // 12. The user-interface resource library.
  {
    DriverItemsBinding items(printer_.c_str());
    if (const char* name = items.GetItem(kItemUiResources); name && *name)
      resource_module_ = LoadLibraryA((std::string(name) + ".dll").c_str());
  }
  // 13. The dialog, modally.
  list.set_resources(resource_module_);
  dialog.set_resources(resource_module_);
  host.RunDialog(*this, dialog);
  every_job_printed_ = list.every_job_printed();
  troubles_ = list.troubles();
  return StartEnd::kDialogClosed;
}

void SpoolManagerApp::ExitInstance() {
  if (channel_ && bidi_channels_) channel_->CloseBidiChannels(bidi_channels_);
  bidi_channels_ = 0;
  ReleaseInstanceMutexes();
  // The controller's threads and its job use both bindings: it goes first,
  // shutting its threads down when the queue did not (a dialog that ended
  // early).
  controller_.reset();
  channel_.reset();
  engine_.reset();
}

void SpoolManagerApp::ReleaseInstanceMutexes() {
  ReleaseAndClose(&instance_mutex_);
  ReleaseAndClose(&port_mutex_);
}

bool SpoolManagerApp::RetakeInstanceMutexes() {
  if (instance_mutex_ || names_.instance.empty()) return instance_mutex_ != nullptr;
  instance_mutex_ = CreateOwnedMutex(names_.instance);
  if (!instance_mutex_) return false;
  if (!Acquired(WaitForSingleObject(instance_mutex_, 0))) {
    ReleaseAndClose(&instance_mutex_);
    return false;
  }
  port_mutex_ = CreateOwnedMutex(names_.port);
  if (!port_mutex_) {
    ReleaseAndClose(&instance_mutex_);
    return false;
  }
  WaitForSingleObject(port_mutex_, INFINITE);
  return true;
}

}  // namespace varnokel
