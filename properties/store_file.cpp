#include "store_file.h"

namespace quillent {

StoreLock::StoreLock() {
  mutex_ = CreateMutexA(nullptr, FALSE, kStoreMutexName);
  if (mutex_) {
    const DWORD rc = WaitForSingleObject(mutex_, INFINITE);
    owned_ = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  }
}

StoreLock::~StoreLock() {
  if (owned_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReplaceFileContents(const std::string& path, const FilePart* parts, size_t count) {
  if (path.empty()) return false;
  const std::string fresh = path + ".new";
  HFILE file = _lcreat(fresh.c_str(), 0);
  if (file == HFILE_ERROR) return false;
  bool ok = true;
  for (size_t i = 0; ok && i < count; ++i) {
    // _lwrite takes at most a UINT at a time; the parts are far smaller.
    const uint8_t* p = parts[i].data;
    size_t left = parts[i].size;
    while (ok && left > 0) {
      const UINT n = left > 0x10000 ? 0x10000u : static_cast<UINT>(left);
      const UINT written = _lwrite(file, reinterpret_cast<LPCSTR>(p), n);
      ok = written == n;
      p += n;
      left -= n;
    }
  }
  if (_lclose(file) == HFILE_ERROR) ok = false;
  if (ok) {
    // Without a replacing move the old file steps aside first and comes back
    // when the new one cannot take its place; the lock keeps the library's
    // readers from seeing the moment in between.
    StoreLock lock;
    const std::string old = path + ".old";
    const bool had_old = FileExists(path);
    if (had_old) {
      DeleteFileA(old.c_str());
      ok = MoveFileA(path.c_str(), old.c_str()) != FALSE;
    }
    if (ok && !MoveFileA(fresh.c_str(), path.c_str())) {
      ok = false;
      if (had_old) MoveFileA(old.c_str(), path.c_str());
    }
    if (ok && had_old) DeleteFileA(old.c_str());
  }
  if (!ok) DeleteFileA(fresh.c_str());
  return ok;
}

size_t ReadUpTo(HFILE file, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const UINT want = size - done > 0x10000 ? 0x10000u : static_cast<UINT>(size - done);
    const UINT got = _lread(file, buffer + done, want);
    if (got == static_cast<UINT>(HFILE_ERROR) || got == 0) break;
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace quillent
