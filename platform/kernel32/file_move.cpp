// Deleting, moving, replacing and copying files: each respects the share
// modes of open handles as a delete-access open would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "file_internal.h"
#include "file_object.h"

namespace platform::detail {
namespace {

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
}  // namespace platform::detail

using namespace platform::detail;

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
  // The opens set the last error as CreateFileA does; a copy that succeeds
  // leaves the caller's.
  const DWORD caller_error = GetLastError();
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
  SetLastError(caller_error);
  return TRUE;
}
