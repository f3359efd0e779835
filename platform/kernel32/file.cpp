// Files: CreateFileA and the calls on file handles, with Win32's share modes
// and byte-range locks, also across processes.
//
// Sharing and locks live in a lock file per host file, <root>/.locks/<dev>-<ino>,
// which every handle opens read-write (whatever the file's own access), so
// that open-file-description locks (F_OFD_SETLK) work for every handle. OFD
// locks belong to one open() each: two handles of this process conflict just
// as two processes do, and a process that dies drops its locks.
//
// Byte layout of the lock file (only locks, never data):
//   [0, kShareBase)        LockFile ranges: exclusive locks at the file's offsets
//   kShareBase + 0         gate: held exclusively while a handle checks and
//                          takes its share bytes, or removes the lock file
//   kShareBase + 1 + i     shared-locked by each handle with access i
//   kShareBase + 4 + i     shared-locked by each handle that denies access i
//                          (i = read, write, delete)
//   kShareBase + 7         shared-locked by every handle: "in use"
// An open with access i fails while another handle holds "denies i"; an open
// that denies i fails while another handle holds "access i". Under the gate,
// testing for another's lock (F_OFD_GETLK) and taking one's own is atomic.
// The last handle out removes the lock file; an opener that finds it removed
// under the gate starts again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "file_internal.h"
#include "kernel_object.h"
#include "platform/windows_tree.h"

namespace platform::detail {
namespace {

constexpr off_t kShareBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr off_t kGate = kShareBase;
constexpr off_t kAccessByte = kShareBase + 1;
constexpr off_t kDenyByte = kShareBase + 4;
constexpr off_t kInUseByte = kShareBase + 7;

enum Access : unsigned { kRead = 1, kWrite = 2, kDelete = 4 };

bool SetLock(int fd, short type, off_t start, off_t len, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when another open file description holds a lock that conflicts with
// `type` over the range.
bool OthersHold(int fd, short type, off_t start, off_t len) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Lock files live in the Windows tree, so every process of one machine
// meets there. A tree that cannot hold them (read-only) falls back to a
// folder of the user's below /tmp, which such processes equally share.
std::string LockDir(bool fallback) {
  std::string dir =
      fallback ? "/tmp/.platform-locks-" + std::to_string(::getuid()) : platform::WindowsRoot() + "/.locks";
  ::mkdir(dir.c_str(), fallback ? 0700 : 0777);
  return dir;
}

// Opens the lock file of the host file `st` names and takes its gate.
int OpenLockFile(const struct stat& st, std::string* path) {
  char name[64];
  std::snprintf(name, sizeof(name), "/%" PRIxMAX "-%" PRIxMAX, static_cast<uintmax_t>(st.st_dev),
                static_cast<uintmax_t>(st.st_ino));
  bool fallback = false;
  *path = LockDir(fallback) + name;
  for (;;) {
    int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (fallback || (errno != EACCES && errno != EROFS && errno != ENOENT && errno != EPERM)) return -1;
      fallback = true;
      *path = LockDir(fallback) + name;
      continue;
    }
    if (!SetLock(fd, F_WRLCK, kGate, 1, true)) {
      ::close(fd);
      return -1;
    }
    struct stat mine, named;
    if (::fstat(fd, &mine) == 0 && mine.st_nlink > 0 && ::stat(path->c_str(), &named) == 0 &&
        named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) {
      return fd;
    }
    ::close(fd);  // removed by its last user meanwhile: start again
  }
}

void ReleaseGate(int fd) { SetLock(fd, F_UNLCK, kGate, 1, false); }

// Closes a lock file, removing it when no other handle uses it.
void CloseLockFile(int fd, const std::string& path) {
  if (fd < 0) return;
  if (SetLock(fd, F_WRLCK, kGate, 1, true)) {
    if (!OthersHold(fd, F_WRLCK, 0, 0)) ::unlink(path.c_str());
  }
  ::close(fd);
}

unsigned AccessBits(DWORD desired) {
  unsigned bits = 0;
  if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) bits |= kRead;
  if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) bits |= kWrite;
  if (desired & (DELETE | GENERIC_ALL)) bits |= kDelete;
  return bits;
}

unsigned DenyBits(DWORD share) {
  unsigned bits = 0;
  if (!(share & FILE_SHARE_READ)) bits |= kRead;
  if (!(share & FILE_SHARE_WRITE)) bits |= kWrite;
  if (!(share & FILE_SHARE_DELETE)) bits |= kDelete;
  return bits;
}

// With the gate held: false when the open conflicts with another handle.
// Opens without data access neither check nor take share bytes, as Win32's.
bool ShareAllows(int lock_fd, unsigned access, unsigned deny) {
  if (access == 0) return true;
  for (unsigned i = 0; i < 3; ++i) {
    if ((access & (1u << i)) && OthersHold(lock_fd, F_WRLCK, kDenyByte + i, 1)) return false;
    if ((deny & (1u << i)) && OthersHold(lock_fd, F_WRLCK, kAccessByte + i, 1)) return false;
  }
  return true;
}

void TakeShare(int lock_fd, unsigned access, unsigned deny) {
  SetLock(lock_fd, F_RDLCK, kInUseByte, 1, false);
  if (access == 0) return;
  for (unsigned i = 0; i < 3; ++i) {
    if (access & (1u << i)) SetLock(lock_fd, F_RDLCK, kAccessByte + i, 1, false);
    if (deny & (1u << i)) SetLock(lock_fd, F_RDLCK, kDenyByte + i, 1, false);
  }
}

struct LockedRange {
  uint64_t offset;
  uint64_t length;
};

class File final : public KernelObject {
 public:
  File() : KernelObject(ObjectKind::File) {}
  ~File() override {
    if (delete_on_close) {
      struct stat now;
      if (::stat(host_path.c_str(), &now) == 0 && now.st_ino == ino && now.st_dev == dev) ::unlink(host_path.c_str());
    }
    CloseLockFile(lock_fd, lock_path);
    if (fd >= 0) ::close(fd);
  }

  int fd = -1;
  int lock_fd = -1;
  std::string lock_path;
  std::string host_path;
  dev_t dev = 0;
  ino_t ino = 0;
  unsigned access = 0;
  bool delete_on_close = false;
  // The file pointer, kept here rather than in the descriptor: every call
  // that moves it holds `lock`, so reads and writes need no seek calls.
  off_t position = 0;
  std::mutex lock;                  // serialises position-dependent calls
  std::vector<LockedRange> ranges;  // this handle's LockFile ranges
};

std::shared_ptr<File> FileOf(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return LookupHandleAs<File>(h, ObjectKind::File);
}

// The part of [offset, offset + length) that the lock file can represent.
bool LockSpan(uint64_t offset, uint64_t length, off_t* start, off_t* len) {
  if (offset >= static_cast<uint64_t>(kShareBase)) return false;
  uint64_t end =
      (length > static_cast<uint64_t>(kShareBase) - offset) ? static_cast<uint64_t>(kShareBase) : offset + length;
  *start = static_cast<off_t>(offset);
  *len = static_cast<off_t>(end - offset);
  return true;
}

// True when another handle's LockFile range covers part of the span.
bool LockedByOthers(const File& f, uint64_t offset, uint64_t length) {
  off_t start, len;
  if (length == 0 || !LockSpan(offset, length, &start, &len) || len == 0) return false;
  return OthersHold(f.lock_fd, F_RDLCK, start, len);
}

off_t CurrentPosition(const File& f) { return f.position; }

// Holds a lock file with its gate for a one-off check (DeleteFileA, MoveFileA).
class GateHolder {
 public:
  explicit GateHolder(const struct stat& st) { fd_ = OpenLockFile(st, &path_); }
  ~GateHolder() { CloseLockFile(fd_, path_); }
  GateHolder(const GateHolder&) = delete;
  GateHolder& operator=(const GateHolder&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool DeleteDenied() const { return OthersHold(fd_, F_WRLCK, kDenyByte + 2, 1); }

 private:
  int fd_ = -1;
  std::string path_;
};

bool CopyContents(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

DWORD ErrnoToWin32(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::string HostPathOf(const char* path) { return platform::ToHostPath(path); }

DWORD MissingFileError(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  std::string parent = slash == 0 ? "/" : host_path.substr(0, slash);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

bool IsReadOnlyMode(unsigned mode) { return (mode & S_IWUSR) == 0; }

HANDLE OpenFileHandle(const char* name, DWORD desired, DWORD share, DWORD disposition, DWORD flags) {
  if (name == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (*name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (flags & FILE_FLAG_OVERLAPPED) {  // no asynchronous I/O here
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  const unsigned access = AccessBits(desired);
  const unsigned deny = DenyBits(share);
  const std::string host = HostPathOf(name);

  int oflags = O_CLOEXEC;
  if ((access & kRead) && (access & kWrite)) {
    oflags |= O_RDWR;
  } else if (access & kWrite) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  const mode_t create_mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool created = false;
  if (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
    // Exclusive creation tells atomically whether the file existed.
    fd = ::open(host.c_str(), oflags | O_CREAT | O_EXCL, create_mode);
    if (fd >= 0) {
      created = true;
    } else if (errno != EEXIST) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno));
      return INVALID_HANDLE_VALUE;
    } else if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (fd < 0) {
    fd = ::open(host.c_str(), oflags);
    if (fd < 0) {
      SetLastError(errno == ENOENT ? MissingFileError(host) : ErrnoToWin32(errno));
      return INVALID_HANDLE_VALUE;
    }
  }
  const bool existed = !created;
  auto fail = [&](DWORD error) {
    ::close(fd);
    if (created) ::unlink(host.c_str());
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };

  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(ErrnoToWin32(errno));
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  const bool truncating = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // The read-only attribute is the host mode's missing owner write bit; it
  // refuses writes whoever the host user is.
  if (existed && IsReadOnlyMode(st.st_mode) && ((access & kWrite) || truncating)) return fail(ERROR_ACCESS_DENIED);

  auto file = std::make_shared<File>();
  file->fd = fd;
  file->host_path = host;
  file->dev = st.st_dev;
  file->ino = st.st_ino;
  file->access = access;
  file->lock_fd = OpenLockFile(st, &file->lock_path);
  if (file->lock_fd < 0) {
    file->fd = -1;
    return fail(ErrnoToWin32(errno));
  }
  if (!ShareAllows(file->lock_fd, access, deny)) {
    ReleaseGate(file->lock_fd);
    file->fd = -1;  // closed by fail()
    DWORD error = ERROR_SHARING_VIOLATION;
    file.reset();
    return fail(error);
  }
  TakeShare(file->lock_fd, access, deny);
  ReleaseGate(file->lock_fd);

  if (truncating) {
    int tfd = (access & kWrite) ? fd : ::open(host.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = tfd >= 0 && ::ftruncate(tfd, 0) == 0;
    int saved = errno;
    if (tfd >= 0 && tfd != fd) ::close(tfd);
    if (!ok) {
      SetLastError(ErrnoToWin32(saved));
      return INVALID_HANDLE_VALUE;  // `file` closes everything
    }
  }
  if (existed && disposition == CREATE_ALWAYS && (flags & FILE_ATTRIBUTE_READONLY)) {
    ::fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
  }
  file->delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;

  HANDLE h = AddHandle(std::move(file));
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return h;
}

}  // namespace platform::detail

using namespace platform::detail;

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  PLATFORM_MAYBE_FAIL(CreateFileA, INVALID_HANDLE_VALUE);
  return OpenFileHandle(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  PLATFORM_MAYBE_FAIL(ReadFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  // A synchronous handle given an OVERLAPPED reads at its offset and leaves
  // the file pointer after the data.
  off_t pos = lpOverlapped != nullptr
                  ? static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset)
                  : CurrentPosition(*f);
  if (pos < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  if (LockedByOthers(*f, static_cast<uint64_t>(pos), nNumberOfBytesToRead)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  DWORD done = 0;
  char* out = static_cast<char*>(lpBuffer);
  while (done < nNumberOfBytesToRead) {
    ssize_t n = ::pread(f->fd, out + done, nNumberOfBytesToRead - done, pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToWin32(errno));
      f->position = pos + done;
      if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
      return FALSE;
    }
    if (n == 0) break;  // end of file: a short read is success
    done += static_cast<DWORD>(n);
  }
  f->position = pos + done;
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  PLATFORM_MAYBE_FAIL(WriteFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  off_t pos = lpOverlapped != nullptr
                  ? static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset)
                  : CurrentPosition(*f);
  if (pos < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  if (LockedByOthers(*f, static_cast<uint64_t>(pos), nNumberOfBytesToWrite)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  DWORD done = 0;
  const char* in = static_cast<const char*>(lpBuffer);
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = ::pwrite(f->fd, in + done, nNumberOfBytesToWrite - done, pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToWin32(errno));
      f->position = pos + done;
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  f->position = pos + done;
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  PLATFORM_MAYBE_FAIL(SetFilePointer, INVALID_SET_FILE_POINTER);
  auto f = FileOf(hFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  std::lock_guard<std::mutex> guard(f->lock);
  // Without the high part the distance is a signed 32-bit value; with it, the
  // two halves form one signed 64-bit distance.
  int64_t distance =
      lpDistanceToMoveHigh == nullptr
          ? static_cast<int64_t>(lDistanceToMove)
          : static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove));
  int64_t base = 0;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = CurrentPosition(*f);
      break;
    case FILE_END: {
      struct stat st;
      if (::fstat(f->fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return INVALID_SET_FILE_POINTER;
      }
      base = st.st_size;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh == nullptr && target > 0xFFFFFFFFLL) {
    // The new position would not fit the one 32-bit result.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  f->position = static_cast<off_t>(target);
  if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // INVALID_SET_FILE_POINTER is also a valid low part: callers tell them apart
  // by the last error.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto f = FileOf(hFile);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  PLATFORM_MAYBE_FAIL(FlushFileBuffers, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::fsync(f->fd) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  PLATFORM_MAYBE_FAIL(SetEndOfFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  off_t pos = CurrentPosition(*f);
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI LockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh, DWORD nNumberOfBytesToLockLow,
                     DWORD nNumberOfBytesToLockHigh) {
  PLATFORM_MAYBE_FAIL(LockFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & (kRead | kWrite))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  const uint64_t length = (static_cast<uint64_t>(nNumberOfBytesToLockHigh) << 32) | nNumberOfBytesToLockLow;
  off_t start, len;
  if (!LockSpan(offset, length, &start, &len)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  // Locks never overlap, not even two of one handle.
  for (const auto& r : f->ranges) {
    if (length != 0 && r.length != 0 && offset < r.offset + r.length && r.offset < offset + length) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  }
  if (len > 0 && !SetLock(f->lock_fd, F_WRLCK, start, len, false)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  f->ranges.push_back({offset, length});
  return TRUE;
}

BOOL WINAPI UnlockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh, DWORD nNumberOfBytesToUnlockLow,
                       DWORD nNumberOfBytesToUnlockHigh) {
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  const uint64_t length = (static_cast<uint64_t>(nNumberOfBytesToUnlockHigh) << 32) | nNumberOfBytesToUnlockLow;
  std::lock_guard<std::mutex> guard(f->lock);
  // Only a range exactly as it was locked can be unlocked.
  for (auto it = f->ranges.begin(); it != f->ranges.end(); ++it) {
    if (it->offset == offset && it->length == length) {
      off_t start, len;
      if (LockSpan(offset, length, &start, &len) && len > 0) SetLock(f->lock_fd, F_UNLCK, start, len, false);
      f->ranges.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_NOT_LOCKED);
  return FALSE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  PLATFORM_MAYBE_FAIL(DeleteFileA, FALSE);
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPathOf(lpFileName);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingFileError(host) : ErrnoToWin32(errno));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Deleting opens the file for delete access: a handle that does not share
  // delete access refuses it.
  GateHolder gate(st);
  if (!gate.ok()) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  if (gate.DeleteDenied()) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::unlink(host.c_str()) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

namespace {

// The folder part of a host path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// For MOVEFILE_WRITE_THROUGH: the folder's entries reach the disk.
bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Copies a file to another volume: into a fresh name beside the target,
// then renamed onto it, so the target is never half written.
BOOL CopyAcrossVolumes(const std::string& from, const std::string& to, const struct stat& st, bool replace,
                       bool write_through) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  const std::string temp = to + ".~move" + std::to_string(::getpid());
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    SetLastError(ErrnoToWin32(errno));
    ::close(in);
    return FALSE;
  }
  bool ok = CopyContents(in, out);
  if (ok && write_through && ::fsync(out) != 0) ok = false;
  int saved = errno;
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok) {
    // Without replacing, a target that appeared meanwhile still wins.
    int rc = replace ? ::rename(temp.c_str(), to.c_str())
                     : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
      rc = ::link(temp.c_str(), to.c_str());
      if (rc == 0) ::unlink(temp.c_str());
    }
    if (rc != 0) {
      ok = false;
      saved = errno;
    }
  }
  if (!ok) {
    ::unlink(temp.c_str());
    SetLastError(saved == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(saved));
    return FALSE;
  }
  ::unlink(from.c_str());
  if (write_through && !(SyncFolder(FolderOf(to)) && SyncFolder(FolderOf(from)))) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileWithFlags(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD flags) {
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr ||
      (flags & ~DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH}) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  const bool write_through = (flags & MOVEFILE_WRITE_THROUGH) != 0;
  const std::string from = HostPathOf(lpExistingFileName);
  const std::string to = HostPathOf(lpNewFileName);
  auto done = [&]() -> BOOL {
    if (write_through && !(SyncFolder(FolderOf(to)) && SyncFolder(FolderOf(from)))) {
      SetLastError(ErrnoToWin32(errno));
      return FALSE;
    }
    return TRUE;
  };
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? MissingFileError(from) : ErrnoToWin32(errno));
    return FALSE;
  }
  struct stat target;
  bool target_exists = false;
  if (::lstat(to.c_str(), &target) == 0) {
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
      // The same file under another spelling: only the case of its name changes.
      std::string given = lpNewFileName;
      size_t cut = given.find_last_of("\\/");
      std::string leaf = cut == std::string::npos ? given : given.substr(cut + 1);
      size_t slash = from.find_last_of('/');
      std::string renamed = (slash == std::string::npos ? std::string() : from.substr(0, slash + 1)) + leaf;
      if (leaf.empty() || ::rename(from.c_str(), renamed.c_str()) == 0) return done();
      SetLastError(ErrnoToWin32(errno));
      return FALSE;
    }
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // Replacing deletes the target: never a folder, nor by a folder, nor a
    // read-only file, nor one open without delete sharing.
    if (S_ISDIR(target.st_mode) || S_ISDIR(st.st_mode) || IsReadOnlyMode(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    target_exists = true;
  }
  if (MissingFileError(to) == ERROR_PATH_NOT_FOUND) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  GateHolder gate(st);
  if (S_ISREG(st.st_mode)) {
    if (!gate.ok()) {
      SetLastError(ErrnoToWin32(errno));
      return FALSE;
    }
    if (gate.DeleteDenied()) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  if (target_exists) {
    GateHolder target_gate(target);
    if (!target_gate.ok()) {
      SetLastError(ErrnoToWin32(errno));
      return FALSE;
    }
    if (target_gate.DeleteDenied()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // One step: a reader finds the old file or the new one.
    if (::rename(from.c_str(), to.c_str()) == 0) return done();
  } else {
    // Never replaces: a target that appeared meanwhile still wins.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return done();
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (errno == EINVAL || errno == ENOSYS) {  // file system without the flag
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return done();
      }
      if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      if (S_ISDIR(st.st_mode) && ::rename(from.c_str(), to.c_str()) == 0) return done();
    }
  }
  if (errno == EXDEV && S_ISREG(st.st_mode)) {
    // Files move across volumes by copying when the caller allows it;
    // folders do not.
    if ((flags & MOVEFILE_COPY_ALLOWED) == 0) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    return CopyAcrossVolumes(from, to, st, replace, write_through);
  }
  SetLastError(ErrnoToWin32(errno));
  return FALSE;
}

}  // namespace

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  PLATFORM_MAYBE_FAIL(MoveFileA, FALSE);
  return MoveFileWithFlags(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  PLATFORM_MAYBE_FAIL(MoveFileExA, FALSE);
  return MoveFileWithFlags(lpExistingFileName, lpNewFileName, dwFlags);
}

BOOL WINAPI ReplaceFileA(LPCSTR lpReplacedFileName, LPCSTR lpReplacementFileName, LPCSTR lpBackupFileName,
                         DWORD dwReplaceFlags, LPVOID lpExclude, LPVOID lpReserved) {
  PLATFORM_MAYBE_FAIL(ReplaceFileA, FALSE);
  if (lpReplacedFileName == nullptr || lpReplacementFileName == nullptr || lpExclude != nullptr ||
      lpReserved != nullptr ||
      (dwReplaceFlags & ~DWORD{REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS}) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string replaced = HostPathOf(lpReplacedFileName);
  const std::string replacement = HostPathOf(lpReplacementFileName);
  struct stat old_st, new_st;
  for (const auto& [path, st] : {std::pair{&replaced, &old_st}, std::pair{&replacement, &new_st}}) {
    if (::lstat(path->c_str(), st) != 0) {
      SetLastError(errno == ENOENT ? MissingFileError(*path) : ErrnoToWin32(errno));
      return FALSE;
    }
    if (!S_ISREG(st->st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (IsReadOnlyMode(old_st.st_mode)) {  // it would be deleted
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  GateHolder old_gate(old_st);
  GateHolder new_gate(new_st);
  if (!old_gate.ok() || !new_gate.ok()) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  if (old_gate.DeleteDenied() || new_gate.DeleteDenied()) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (lpBackupFileName != nullptr) {
    // The backup is the replaced file itself under a second name, put in
    // place in one step over any earlier backup.
    const std::string backup = HostPathOf(lpBackupFileName);
    const std::string temp = backup + ".~bak" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::link(replaced.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), backup.c_str()) != 0) {
      DWORD error = errno == ENOENT ? MissingFileError(backup) : ErrnoToWin32(errno);
      ::unlink(temp.c_str());
      SetLastError(error);
      return FALSE;
    }
  }
  ::chmod(replacement.c_str(), old_st.st_mode & 07777);
  // One step: a reader finds the old contents or the new ones.
  if (::rename(replacement.c_str(), replaced.c_str()) != 0) {
    ::chmod(replacement.c_str(), new_st.st_mode & 07777);
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
  }
  if ((dwReplaceFlags & REPLACEFILE_WRITE_THROUGH) != 0 &&
      !(SyncFolder(FolderOf(replaced)) && SyncFolder(FolderOf(replacement)))) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  PLATFORM_MAYBE_FAIL(CopyFileA, FALSE);
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE in = OpenFileHandle(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  auto source = LookupHandleAs<File>(in, ObjectKind::File);
  struct stat st;
  ::fstat(source->fd, &st);
  HANDLE out = OpenFileHandle(lpNewFileName, GENERIC_WRITE, 0, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, 0);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(in);
    SetLastError(error);
    return FALSE;
  }
  auto target = LookupHandleAs<File>(out, ObjectKind::File);
  bool ok = CopyContents(source->fd, target->fd);
  DWORD error = ok ? ERROR_SUCCESS : ErrnoToWin32(errno);
  // The copy takes the source's attributes.
  if (ok && IsReadOnlyMode(st.st_mode)) ::fchmod(target->fd, 0444);
  source.reset();
  target.reset();
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) {
    ::unlink(HostPathOf(lpNewFileName).c_str());
    SetLastError(error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
