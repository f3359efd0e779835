// Files: CreateFileA and the one way every file is opened, with Win32's
// dispositions, share modes and attributes; the error mapping and path
// resolution the file calls share.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "file_internal.h"
#include "file_object.h"
#include "platform/windows_tree.h"

namespace platform::detail {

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

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

DWORD MissingFileError(const std::string& host_path) {
  struct stat st;
  const std::string parent = FolderOf(host_path);
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

bool IsReadOnlyMode(unsigned mode) { return (mode & S_IWUSR) == 0; }

namespace {

// A file that could not be made: a name that is missing is its folder.
DWORD MakingError(int err) { return err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(err); }

}  // namespace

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

  // A file this open makes is made unnamed and linked into place once its
  // share modes are taken, so that no other open finds it before (it would
  // find it unshared, and this open would then fail against that one, as
  // Win32's creation never does). Where the file system makes no unnamed
  // files, it is made by name.
  const bool may_create = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  bool unnamed_ok = true;
  // CREATE_ALWAYS and OPEN_ALWAYS open the file that is there first.
  bool create_first = disposition == CREATE_NEW;
  for (;;) {
    int fd = -1;
    bool created = false, unnamed = false;
    if (!create_first) {
      fd = ::open(host.c_str(), oflags);
      if (fd < 0 && (errno != ENOENT || !may_create)) {
        SetLastError(errno == ENOENT ? MissingFileError(host) : ErrnoToWin32(errno));
        return INVALID_HANDLE_VALUE;
      }
    }
    if (fd < 0 && unnamed_ok) {
      // Unnamed files take write access; reads and writes go by the
      // handle's own access.
      fd = ::open(FolderOf(host).c_str(), (oflags & ~O_ACCMODE) | O_RDWR | O_TMPFILE, create_mode);
      if (fd >= 0) {
        created = unnamed = true;
      } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        unnamed_ok = false;
      } else {
        SetLastError(MakingError(errno));
        return INVALID_HANDLE_VALUE;
      }
    }
    if (fd < 0) {
      // Exclusive creation tells atomically whether the file existed.
      fd = ::open(host.c_str(), oflags | O_CREAT | O_EXCL, create_mode);
      if (fd >= 0) {
        created = true;
      } else if (errno != EEXIST) {
        SetLastError(MakingError(errno));
        return INVALID_HANDLE_VALUE;
      } else if (disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      } else {
        create_first = false;  // made meanwhile: opened as it is
        continue;
      }
    }
    const bool existed = !created;
    auto fail = [&](DWORD error) {
      ::close(fd);
      if (created && !unnamed) ::unlink(host.c_str());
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

    if (unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        const int err = errno;
        file.reset();  // the unnamed file goes with its handle
        if (err == EEXIST && disposition == CREATE_NEW) {
          SetLastError(ERROR_FILE_EXISTS);
          return INVALID_HANDLE_VALUE;
        }
        if (err == EEXIST) {
          create_first = false;  // made meanwhile: opened as it is
          continue;
        }
        if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
          unnamed_ok = false;  // no way to name it: made by name
          continue;
        }
        SetLastError(MakingError(err));
        return INVALID_HANDLE_VALUE;
      }
    }

    if (truncating) {
      int tfd = (access & kWrite) ? file->fd : ::open(host.c_str(), O_WRONLY | O_CLOEXEC);
      bool ok = tfd >= 0 && ::ftruncate(tfd, 0) == 0;
      int saved = errno;
      if (tfd >= 0 && tfd != file->fd) ::close(tfd);
      if (!ok) {
        SetLastError(ErrnoToWin32(saved));
        return INVALID_HANDLE_VALUE;  // `file` closes everything
      }
    }
    if (existed && disposition == CREATE_ALWAYS && (flags & FILE_ATTRIBUTE_READONLY)) {
      ::fchmod(file->fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
    }
    file->delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;

    HANDLE h = AddHandle(std::move(file));
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return h;
  }
}

}  // namespace platform::detail

using namespace platform::detail;

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  PLATFORM_MAYBE_FAIL(CreateFileA, INVALID_HANDLE_VALUE);
  return OpenFileHandle(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
}
