// Sheet data files of the spool channel: a document's printer data, read by
// the spool manager's output side while the replay side still writes it. The
// file is opened shared for reading and writing, so the writer is never
// blocked; every call reads only what is in the file now.
#include <mutex>
#include <new>
#include <set>

#include "channel_store.h"
#include "hadrumel.h"
#include "platform/win32.h"

namespace {

struct DataFile {
  HANDLE file;
};

// The data files open now. A handle is looked up here before it is used, so
// that a closed or made-up one is refused (ERROR_INVALID_HANDLE) instead of
// reaching freed memory, and a second close cannot free twice.
std::mutex& OpenFilesLock() {
  static std::mutex lock;
  return lock;
}
std::set<DataFile*>& OpenFiles() {
  static std::set<DataFile*> files;
  return files;
}

// The file behind an open handle, or INVALID_HANDLE_VALUE (last error set).
HANDLE FileOf(HANDLE handle) {
  DataFile* data = static_cast<DataFile*>(handle);
  {
    std::lock_guard<std::mutex> guard(OpenFilesLock());
    if (data && OpenFiles().count(data)) return data->file;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return INVALID_HANDLE_VALUE;
}

DWORD Position(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

}  // namespace

extern "C" {

BOOL WINAPI OpenDataFile(const char* path, HANDLE* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = nullptr;
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DataFile* data = new (std::nothrow) DataFile{file};
  bool listed = false;
  if (data) {
    try {
      std::lock_guard<std::mutex> guard(OpenFilesLock());
      listed = OpenFiles().insert(data).second;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!listed) {
    delete data;
    CloseHandle(file);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *out = data;
  return TRUE;
}

BOOL WINAPI CloseDataFile(HANDLE handle) {
  DataFile* data = static_cast<DataFile*>(handle);
  {
    std::lock_guard<std::mutex> guard(OpenFilesLock());
    if (!data || OpenFiles().erase(data) == 0) data = nullptr;
  }
  if (!data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CloseHandle(data->file);
  delete data;
  return TRUE;
}

BOOL WINAPI ReadDataFile(HANDLE handle, void* buffer, DWORD length, DWORD* read) {
  if (read) *read = 0;
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  if (!buffer && length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD got = 0;
  const BOOL ok = ReadFile(file, buffer, length, &got, nullptr);
  if (read) *read = got;
  return ok;
}

DWORD WINAPI SeekDataFile(HANDLE handle, LONG distance, DWORD origin) {
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return INVALID_SET_FILE_POINTER;
  return SetFilePointer(file, distance, nullptr, origin);
}

DWORD WINAPI GetDataFileSize(HANDLE handle) {
  const HANDLE file = FileOf(handle);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = GetFileSize(file, nullptr);
  const DWORD at = Position(file);
  if (size == INVALID_FILE_SIZE || at == INVALID_SET_FILE_POINTER || at >= size) return 0;
  return size - at;
}

// The channel keeps nothing per sheet data file beyond the file itself. The
// file stays (tests compare what reached the printer with it), unless the
// store asks the channel to free what it is given back.
BOOL WINAPI ReleaseDataFile(const char* path) {
  if (!path) return FALSE;
  if (hadrumel::ReleasedFilesFreed()) DeleteFileA(path);
  return TRUE;
}

// The pause bracket: the channel has no work of its own to hold back.
void WINAPI BeginChannelPause() {}
void WINAPI EndChannelPause() {}

}  // extern "C"
