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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);  // a root keeps its slash
  return path.substr(0, slash);
}

namespace {

bool WriteParts(HANDLE file, const FilePart* parts, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = parts[i].data;
    size_t left = parts[i].size;
    while (left > 0) {
      const DWORD n = left > 0x10000 ? 0x10000u : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(file, p, n, &written, nullptr) || written != n) return false;
      p += n;
      left -= n;
    }
  }
  return true;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const FilePart* parts, size_t count) {
  if (path.empty() || path.size() >= MAX_PATH) return false;
  // Held from the first byte to the move: two savers never interleave, and a
  // load of the library sees the file before or after, never in between.
  StoreLock lock;
  if (!lock.owned()) return false;
  // Each saver's own file, beside the real one so that the move is a rename
  // within one folder; it exists (empty) once the name is given out.
  char fresh[MAX_PATH] = {};
  if (GetTempFileNameA(FolderOf(path).c_str(), "qlf", 0, fresh) == 0) return false;
  HANDLE file = CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE;
  if (ok) {
    // The contents reach the disk before the name moves onto them, so a
    // crash leaves the old file or the whole new one.
    ok = WriteParts(file, parts, count) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
  }
  // One replacing move: at no moment is the real name missing.
  ok = ok && MoveFileExA(fresh, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!ok) DeleteFileA(fresh);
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
