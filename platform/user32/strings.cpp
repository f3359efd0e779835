// LoadStringA over RT_STRING resources. A string table resource holds 16
// strings, ids (block - 1) * 16 to block * 16 - 1; each is a 16-bit length
// and that many UTF-16 code units, without terminator.
#include "../kernel32/kernel_object.h"

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchBufferMax == 0) return -1;  // Win32's answer: no room, the buffer untouched
  lpBuffer[0] = '\0';
  HRSRC block = FindResourceA(hInstance, MAKEINTRESOURCEA((uID >> 4) + 1), RT_STRING);
  if (block == nullptr) return 0;
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(hInstance, block)));
  const DWORD size = SizeofResource(hInstance, block);
  if (p == nullptr) return 0;
  DWORD at = 0;
  for (UINT i = 0; i < (uID & 15); ++i) {
    if (size - at < 2) return 0;
    DWORD len = p[at] | (p[at + 1] << 8);
    at += 2;
    if ((size - at) / 2 < len) return 0;  // malformed: past the block
    at += 2 * len;
  }
  if (size - at < 2) return 0;
  DWORD len = p[at] | (p[at + 1] << 8);
  at += 2;
  if ((size - at) / 2 < len) return 0;
  if (len == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // To the ANSI code page: Latin-1 characters pass, others become '?'.
  DWORD n = len < static_cast<DWORD>(cchBufferMax) - 1 ? len : static_cast<DWORD>(cchBufferMax) - 1;
  for (DWORD i = 0; i < n; ++i) {
    unsigned unit = p[at + 2 * i] | (p[at + 2 * i + 1] << 8);
    lpBuffer[i] = static_cast<char>(unit < 0x100 ? unit : '?');
  }
  lpBuffer[n] = '\0';
  return static_cast<int>(n);
}
