// What the save-file dialog asks and how its answer fills the dialog's
// structure, on both systems; on Linux, the host that answers the dialog.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"
#ifdef _WIN32
#include <cderr.h>
#include <commdlg.h>
#else
#include "platform/windows_tree.h"
#endif

namespace platform {

struct SaveFileRequest {
  HWND owner = nullptr;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // {description, pattern}
  DWORD filter_index = 0;
  std::string file;  // the name shown first
  std::string initial_dir;
  std::string default_extension;
  DWORD flags = 0;
};

inline SaveFileRequest SaveFileRequestOf(const OPENFILENAMEA& ofn) {
  SaveFileRequest r;
  r.owner = ofn.hwndOwner;
  if (ofn.lpstrTitle) r.title = ofn.lpstrTitle;
  for (const char* p = ofn.lpstrFilter; p && *p;) {
    std::string description = p;
    p += description.size() + 1;
    std::string pattern = p;
    p += pattern.size() + 1;
    r.filters.emplace_back(description, pattern);
    if (pattern.empty()) break;
  }
  r.filter_index = ofn.nFilterIndex;
  if (ofn.lpstrFile && ofn.nMaxFile > 0) r.file.assign(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile));
  if (ofn.lpstrInitialDir) r.initial_dir = ofn.lpstrInitialDir;
  if (ofn.lpstrDefExt) r.default_extension = ofn.lpstrDefExt;
  r.flags = ofn.Flags;
  return r;
}

// Puts the chosen path into the structure as the dialog does: the default
// extension added to a name without one, the offsets of the name and its
// extension, the name alone in lpstrFileTitle. Returns 0, or
// FNERR_BUFFERTOOSMALL (the first two bytes of lpstrFile then hold the size
// needed) when lpstrFile cannot hold the path.
inline DWORD FillSaveFileAnswer(OPENFILENAMEA* ofn, std::string path) {
  size_t name = path.find_last_of("\\/");
  name = name == std::string::npos ? 0 : name + 1;
  size_t dot = path.find('.', name);
  if (dot == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    path += '.';
    path.append(ofn->lpstrDefExt, strnlen(ofn->lpstrDefExt, 3));
    dot = path.find('.', name);
  } else if (dot != std::string::npos) {
    dot = path.find_last_of('.');
  }
  if (path.size() + 1 > ofn->nMaxFile || path.size() + 1 > 0xFFFF) {
    if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
      const WORD need = static_cast<WORD>(path.size() + 1 > 0xFFFF ? 0xFFFF : path.size() + 1);
      std::memcpy(ofn->lpstrFile, &need, sizeof(need));
    }
    return FNERR_BUFFERTOOSMALL;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  ofn->nFileOffset = static_cast<WORD>(name);
  ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::string title = path.substr(name);
    const size_t n = title.size() < ofn->nMaxFileTitle - 1 ? title.size() : ofn->nMaxFileTitle - 1;
    std::memcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  return 0;
}

#ifndef _WIN32
// Answers a save-file dialog: true and the path the user chose, or false
// when the user cancelled. A view of the program installs one; with none
// installed every dialog is cancelled.
using SaveFileHost = std::function<bool(const SaveFileRequest& request, std::string* path)>;
// Installs `host` (an empty one removes it) and returns the one before.
PLATFORM_CXX_API SaveFileHost SetSaveFileHost(SaveFileHost host);
// Called by a host that has nobody to ask, before it returns false: the
// dialog then fails as one that could not be shown (CommDlgExtendedError
// CDERR_DIALOGFAILURE), not as one the user cancelled.
PLATFORM_CXX_API void SaveFileCannotBeAsked();
#endif

}  // namespace platform
