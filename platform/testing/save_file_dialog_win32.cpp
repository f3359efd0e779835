// ScopedSaveFileDialog under real Windows: comdlg32's GetSaveFileNameA
// jumps to a recorder that answers from the capture's queue.
#include "code_patch_win32.h"
#include "save_file_dialog_state.h"

namespace platform::testing {
namespace {

// Guards g_dialog and g_patch; never destroyed, so static destructors can still take it.
std::mutex& PatchLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
ScopedSaveFileDialog* g_dialog = nullptr;
detail::CodePatch g_patch;

BOOL WINAPI RecordedGetSaveFileNameA(LPOPENFILENAMEA ofn) {
  if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
  ScopedSaveFileDialog* dialog = nullptr;
  {
    // Held only to read the pointer; Answer takes the capture's own lock.
    std::lock_guard<std::mutex> guard(PatchLock());
    dialog = g_dialog;
  }
  std::string path;
  // No capture, an empty queue and a queued cancel all give FALSE, as a dialog the user cancels
  // does.
  if (dialog == nullptr || !dialog->Answer(RecordOf(SaveFileRequestOf(*ofn)), &path)) return FALSE;
  return FillSaveFileAnswer(ofn, path) == 0 ? TRUE : FALSE;
}

}  // namespace

ScopedSaveFileDialog::ScopedSaveFileDialog() : state_(new State) {
  std::lock_guard<std::mutex> guard(PatchLock());
  // Patched only while no capture is registered, since a second patch would save the jump in place
  // of the original bytes.
  if (g_dialog == nullptr)
    detail::ApplyPatch("comdlg32.dll", "GetSaveFileNameA", reinterpret_cast<void*>(&RecordedGetSaveFileNameA),
                       &g_patch);
  g_dialog = this;
}

ScopedSaveFileDialog::~ScopedSaveFileDialog() {
  {
    std::lock_guard<std::mutex> guard(PatchLock());
    g_dialog = nullptr;
    // The jump is taken out before the state is freed, so a later call goes to the system
    // function.
    detail::RemovePatch(&g_patch);
  }
  delete state_;
}

}  // namespace platform::testing
