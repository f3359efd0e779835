// Mutexes. Ownership within a process is kept in memory (owning thread and
// recursion count). A named mutex is also a file below the root,
// <root>/kernel-objects/mutex-<name>, with open-file-description locks on
// two bytes:
//   byte 0  held shared by every process with the mutex open; a process that
//           can lock it exclusively is alone, so the mutex is new to it;
//   byte 1  held exclusively by the process whose thread owns the mutex.
// The file's first byte records whether an owner holds the mutex. A process
// that gets byte 1 and finds the record still set knows the owner ended
// without releasing it: the mutex was abandoned. Waits on mutexes re-check
// every few milliseconds, since other processes cannot wake them.
//
// Locks belong to open file descriptions, which fork shares: a child must
// create or open its own mutexes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "kernel_object.h"
#include "platform/windows_tree.h"

namespace platform::detail {
namespace {

bool ThreadAlive(DWORD tid) {
  return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(tid), 0) == 0 || errno != ESRCH;
}

bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void WriteRecord(int fd, bool owned) {
  const char b = owned ? 1 : 0;
  while (::pwrite(fd, &b, 1, 0) < 0 && errno == EINTR) {
  }
}

bool RecordSaysOwned(int fd) {
  char b = 0;
  return ::pread(fd, &b, 1, 0) == 1 && b == 1;
}

class Mutex final : public Waitable {
 public:
  explicit Mutex(int fd) : Waitable(ObjectKind::Mutex), fd_(fd) {}
  ~Mutex() override {
    if (fd_ >= 0) ::close(fd_);  // gives up byte 0 and, if held, byte 1
  }

  // Called under WaitLock(), as every method below.
  bool IsSignaled(DWORD tid) const override {
    if (owner_ == tid) return true;
    if (owner_ != 0) return !ThreadAlive(owner_);  // a dead owner abandons it
    if (fd_ < 0 || file_locked_) return true;
    if (!LockByte(fd_, 1, F_WRLCK, false)) return false;  // another process owns it
    // Kept until the mutex is released; a wait for several objects may hold
    // it for a while before it can take them all.
    file_locked_ = true;
    file_abandoned_ = RecordSaysOwned(fd_);
    return true;
  }

  void Acquire(DWORD tid) override {
    if (owner_ == tid) {
      ++count_;
      return;
    }
    if (owner_ != 0 || file_abandoned_) abandoned_ = true;
    file_abandoned_ = false;
    owner_ = tid;
    count_ = 1;
    if (fd_ >= 0) WriteRecord(fd_, true);
  }

  bool TakeAbandoned() override {
    bool was = abandoned_;
    abandoned_ = false;
    return was;
  }

  bool NeedsPolling() const override { return true; }

  bool Release(DWORD tid) {
    if (owner_ != tid || count_ == 0) return false;
    if (--count_ == 0) {
      owner_ = 0;
      if (fd_ >= 0) {
        WriteRecord(fd_, false);
        LockByte(fd_, 1, F_UNLCK, false);
        file_locked_ = false;
      }
    }
    return true;
  }

 private:
  const int fd_;  // -1 for an unnamed mutex
  DWORD owner_ = 0;
  unsigned count_ = 0;
  bool abandoned_ = false;
  mutable bool file_locked_ = false;
  mutable bool file_abandoned_ = false;
};

struct NameTable {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Mutex>> mutexes;
};

NameTable& Names() {
  static NameTable* t = new NameTable;
  return *t;
}

// The file name of a mutex name: safe characters kept, others as %XX, and
// long names shortened with a hash of the whole name.
std::string FileNameOf(const std::string& name) {
  std::string out = "mutex-";
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  if (out.size() > 200) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
    char buf[24];
    std::snprintf(buf, sizeof buf, "~%016llx", static_cast<unsigned long long>(h));
    out = out.substr(0, 150) + buf;
  }
  return out;
}

// Win32's object namespace: "Local\" is the default one, "Global\" another;
// any other backslash names a directory that does not exist.
DWORD CanonicalName(const char* raw, std::string* out) {
  std::string name = raw;
  if (name.size() > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  if (name.rfind("Local\\", 0) == 0) name = name.substr(6);
  std::string rest = name.rfind("Global\\", 0) == 0 ? name.substr(7) : name;
  if (rest.find('\\') != std::string::npos) return ERROR_PATH_NOT_FOUND;
  *out = name;
  return ERROR_SUCCESS;
}

class NamespaceLock {
 public:
  explicit NamespaceLock(const std::string& dir) {
    fd_ = ::open((dir + "/.namespace").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && !LockByte(fd_, 0, F_WRLCK, true)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NamespaceLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens the named mutex's file with this process's presence lock. `created`
// says whether no other process had it open. `create` false: fails with
// ERROR_FILE_NOT_FOUND when none had.
DWORD OpenNamedFile(const std::string& name, bool create, int* fd_out, bool* created) {
  std::string dir = platform::WindowsRoot() + "/kernel-objects";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  NamespaceLock ns(dir);
  if (!ns.held()) return ERROR_ACCESS_DENIED;
  int fd = ::open((dir + "/" + FileNameOf(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  bool alone = LockByte(fd, 0, F_WRLCK, false);
  if (alone && !create) {
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  if (alone) WriteRecord(fd, false);  // a new mutex: an old owner's record means nothing now
  if (!LockByte(fd, 0, F_RDLCK, false)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  *fd_out = fd;
  *created = alone;
  return ERROR_SUCCESS;
}

std::shared_ptr<Mutex> FindLive(NameTable& t, const std::string& name) {
  for (auto it = t.mutexes.begin(); it != t.mutexes.end();) {
    if (it->second.expired()) {
      it = t.mutexes.erase(it);
    } else {
      ++it;
    }
  }
  auto it = t.mutexes.find(name);
  return it == t.mutexes.end() ? nullptr : it->second.lock();
}

void TakeInitialOwnership(const std::shared_ptr<Mutex>& m) {
  DWORD tid = GetCurrentThreadId();
  std::lock_guard<std::mutex> guard(WaitLock());
  if (m->IsSignaled(tid)) m->Acquire(tid);
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  PLATFORM_MAYBE_FAIL(CreateMutexA, nullptr);
  if (lpName == nullptr || *lpName == '\0') {
    auto m = std::make_shared<Mutex>(-1);
    if (bInitialOwner) TakeInitialOwnership(m);
    HANDLE h = AddHandle(m);
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  std::string name;
  if (DWORD e = CanonicalName(lpName, &name); e != ERROR_SUCCESS) {
    SetLastError(e);
    return nullptr;
  }
  NameTable& t = Names();
  std::shared_ptr<Mutex> m;
  bool created = false;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    m = FindLive(t, name);
    if (!m) {
      int fd = -1;
      if (DWORD e = OpenNamedFile(name, true, &fd, &created); e != ERROR_SUCCESS) {
        SetLastError(e);
        return nullptr;
      }
      m = std::make_shared<Mutex>(fd);
      t.mutexes[name] = m;
    }
  }
  // Ownership is granted only to the creator, as documented.
  if (created && bInitialOwner) TakeInitialOwnership(m);
  HANDLE h = AddHandle(m);
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return h;
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
  if (lpName == nullptr || *lpName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PLATFORM_MAYBE_FAIL(OpenMutexA, nullptr);
  std::string name;
  if (DWORD e = CanonicalName(lpName, &name); e != ERROR_SUCCESS) {
    SetLastError(e);
    return nullptr;
  }
  NameTable& t = Names();
  std::shared_ptr<Mutex> m;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    m = FindLive(t, name);
    if (!m) {
      int fd = -1;
      bool created = false;
      if (DWORD e = OpenNamedFile(name, false, &fd, &created); e != ERROR_SUCCESS) {
        SetLastError(e);
        return nullptr;
      }
      m = std::make_shared<Mutex>(fd);
      t.mutexes[name] = m;
    }
  }
  return AddHandle(m);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto m = LookupHandleAs<Mutex>(hMutex, ObjectKind::Mutex);
  if (!m) return FALSE;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (!m->Release(GetCurrentThreadId())) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
  }
  NotifyWaiters();
  return TRUE;
}
