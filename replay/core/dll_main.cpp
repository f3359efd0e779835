// The library's entry point: each thread's status record is made when the
// thread arrives and deleted when it leaves.
#include "platform/win32.h"
#include "status.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return tessaril::MakeThreadRecord() ? TRUE : FALSE;
    case DLL_THREAD_ATTACH:
      tessaril::MakeThreadRecord();  // otherwise made at first use
      return TRUE;
    case DLL_THREAD_DETACH:
      tessaril::DeleteThreadRecord();
      return TRUE;
    case DLL_PROCESS_DETACH:
      tessaril::DeleteThreadRecord();
      return tessaril::ReleaseThreadSlot() ? TRUE : FALSE;
    default:
      return TRUE;
  }
}
