// The module behind the loader's tests. Its DllMain appends "attach" and
// "detach" lines to C:\WINDOWS\TEMP\SampleModule.log, so a test can count
// notifications across unloads; setting SAMPLE_MODULE_FAIL_ATTACH makes the
// attach notification fail.
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace {

int g_attaches = 0;

void Log(const char* line) {
  HANDLE h = CreateFileA("C:\\WINDOWS\\TEMP\\SampleModule.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetFilePointer(h, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(h, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(h);
}

}  // namespace

extern "C" int WINAPI SampleAdd(int a, int b) { return a + b; }

extern "C" int WINAPI SampleMultiply(int a, int b) { return a * b; }

extern "C" const char* WINAPI SampleName(void) { return "SampleModule"; }

extern "C" int WINAPI SampleAttachCountImpl(void) { return g_attaches; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++g_attaches;
    Log("attach\n");
    if (std::getenv("SAMPLE_MODULE_FAIL_ATTACH") != nullptr) return FALSE;
  } else if (reason == DLL_PROCESS_DETACH) {
    Log("detach\n");
  }
  return TRUE;
}
