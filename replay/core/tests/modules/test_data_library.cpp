// A module that counts the times its entry point ran: loaded as a data file,
// it must not run at all.
#include "fake_state.h"
#include "platform/win32.h"

extern "C" {

int WINAPI DataLibraryAttaches() { return 0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (FakeState* s = SharedFakeState()) {
    if (reason == DLL_PROCESS_ATTACH) NoteLoaded(s->data_library, "TestDataLibrary");
  }
  return TRUE;
}

}  // extern "C"
