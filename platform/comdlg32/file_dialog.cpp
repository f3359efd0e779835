// The save-file dialog, answered by the host a view installs.
#include <mutex>

#include "../kernel32/kernel_object.h"
#include "platform/file_dialog.h"

namespace {

// Answers the save dialog by asking a host function instead of a user. The host is shared by all
// threads under a lock, while the last error is kept per thread. GetSaveFileNameA checks the
// structure, copies the host out, asks it for a path and hands that path to FillSaveFileAnswer;
// CommDlgExtendedError then reports the outcome on the same thread.
struct Host {
  std::mutex lock;
  platform::SaveFileHost host;
};

Host& TheHost() {
  // Never deleted, so it can still be used while static objects are destroyed at exit.
  static Host* h = new Host;
  return *h;
}

thread_local DWORD t_dialog_error = 0;
thread_local bool t_cannot_be_asked = false;

}  // namespace

namespace platform {

SaveFileHost SetSaveFileHost(SaveFileHost host) {
  Host& h = TheHost();
  std::lock_guard<std::mutex> guard(h.lock);
  SaveFileHost before = std::move(h.host);
  h.host = std::move(host);
  return before;
}

// Meant to be called by the host while it is being asked, on the same thread: the flag is cleared
// just before and read just after.
void SaveFileCannotBeAsked() { t_cannot_be_asked = true; }

}  // namespace platform

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn) {
  t_dialog_error = 0;
  if (lpofn == nullptr || (lpofn->lStructSize != sizeof(OPENFILENAMEA) &&
                           lpofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A)) {
    t_dialog_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (lpofn->lpstrFile == nullptr || lpofn->nMaxFile == 0) {
    t_dialog_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  platform::SaveFileHost host;
  {
    Host& h = TheHost();
    std::lock_guard<std::mutex> guard(h.lock);
    host = h.host;
  }
  std::string path;
  // Asked outside the lock: the host may take its time, as a user does.
  t_cannot_be_asked = false;
  // No host, a refusal and an empty path all count as cancelled, with error 0 unless the flag was
  // set.
  if (!host || !host(platform::SaveFileRequestOf(*lpofn), &path) || path.empty()) {
    if (t_cannot_be_asked) t_dialog_error = CDERR_DIALOGFAILURE;
    t_cannot_be_asked = false;
    return FALSE;
  }
  t_dialog_error = platform::FillSaveFileAnswer(lpofn, path);
  return t_dialog_error == 0 ? TRUE : FALSE;
}

DWORD WINAPI CommDlgExtendedError(void) { return t_dialog_error; }
