// Share modes and byte-range locks of file handles, also across processes.
//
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
#include <string>

#include "file_object.h"
#include "platform/windows_tree.h"

namespace platform::detail {
namespace {

// Lock files live in the Windows tree, so every process of one machine
// meets there. A tree that cannot hold them (read-only) falls back to a
// folder of the user's below /tmp, which such processes equally share.
std::string LockDir(bool fallback) {
  std::string dir =
      fallback ? "/tmp/.platform-locks-" + std::to_string(::getuid()) : platform::WindowsRoot() + "/.locks";
  ::mkdir(dir.c_str(), fallback ? 0700 : 0777);
  return dir;
}

}  // namespace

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

File::~File() {
  if (delete_on_close) {
    struct stat now;
    if (::stat(host_path.c_str(), &now) == 0 && now.st_ino == ino && now.st_dev == dev) ::unlink(host_path.c_str());
  }
  CloseLockFile(lock_fd, lock_path);
  if (fd >= 0) ::close(fd);
}

}  // namespace platform::detail
