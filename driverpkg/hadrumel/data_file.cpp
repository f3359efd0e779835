// Sheet data files of the spool channel: a document's printer data, read by
// the spool manager's output side while the replay side still writes it. The
// file is opened shared for reading and writing, so the writer is never
// blocked; every call reads only what is in the file now.
#include <new>

#include "hadrumel.h"
#include "platform/win32.h"

namespace {

struct DataFile {
  HANDLE file;
};

DataFile* FromHandle(HANDLE handle) { return static_cast<DataFile*>(handle); }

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
  if (!data) {
    CloseHandle(file);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *out = data;
  return TRUE;
}

BOOL WINAPI CloseDataFile(HANDLE handle) {
  DataFile* data = FromHandle(handle);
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
  DataFile* data = FromHandle(handle);
  if (!data || (!buffer && length)) {
    SetLastError(data ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD got = 0;
  const BOOL ok = ReadFile(data->file, buffer, length, &got, nullptr);
  if (read) *read = got;
  return ok;
}

DWORD WINAPI SeekDataFile(HANDLE handle, LONG distance, DWORD origin) {
  DataFile* data = FromHandle(handle);
  if (!data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  return SetFilePointer(data->file, distance, nullptr, origin);
}

DWORD WINAPI GetDataFileSize(HANDLE handle) {
  DataFile* data = FromHandle(handle);
  if (!data) return 0;
  const DWORD size = GetFileSize(data->file, nullptr);
  const DWORD at = Position(data->file);
  if (size == INVALID_FILE_SIZE || at == INVALID_SET_FILE_POINTER || at >= size) return 0;
  return size - at;
}

// The channel keeps nothing per sheet data file beyond the file itself.
BOOL WINAPI ReleaseDataFile(const char* path) { return path != nullptr; }

// The pause bracket: the channel has no work of its own to hold back.
void WINAPI BeginChannelPause() {}
void WINAPI EndChannelPause() {}

}  // extern "C"
