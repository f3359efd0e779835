/*
 * Builds a throwaway directory tree that stands in for a Windows drive and points the
 * kWindowsRootVariable environment variable at it for the object's lifetime. The constructor saves
 * the old value, creates the tree and links modules into it as symlinks; the destructor puts the
 * variable back and deletes the tree.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/testing.h"

namespace fs = std::filesystem;

namespace platform::testing {

ScopedWindowsRoot::ScopedWindowsRoot() {
  if (const char* old = std::getenv(kWindowsRootVariable)) {
    previous_ = old;
    had_previous_ = true;
  }
  std::string templ = (fs::temp_directory_path() / "winroot-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it is given the string's own writable
  // buffer.
  char* made = ::mkdtemp(templ.data());
  if (made == nullptr) std::abort();
  root_ = made;
  for (const char* dir : {"c/WINDOWS/SYSTEM32", "c/WINDOWS/TEMP"}) fs::create_directories(fs::path(root_) / dir);
  ::setenv(kWindowsRootVariable, root_.c_str(), 1);
  // The tree's own kernel32 module, as every Windows system directory has.
  std::error_code ec;
  if (fs::exists(fs::path(TEST_MODULE_DIR) / "kernel32.so", ec)) InstallModule("kernel32.so");
}

ScopedWindowsRoot::~ScopedWindowsRoot() {
  if (had_previous_) {
    ::setenv(kWindowsRootVariable, previous_.c_str(), 1);
  } else {
    ::unsetenv(kWindowsRootVariable);
  }
  std::error_code ec;
  // The error_code overload keeps a failed deletion from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

std::string ScopedWindowsRoot::system_dir() const { return root_ + "/c/WINDOWS/SYSTEM32"; }

void ScopedWindowsRoot::InstallModule(const std::string& name) const {
  fs::path from = fs::path(TEST_MODULE_DIR) / name;
  fs::path to = fs::path(system_dir()) / name;
  std::error_code ec;
  // A symlink cannot be made over an existing name, so an earlier one goes first; a missing one is
  // no error.
  fs::remove(to, ec);
  fs::create_symlink(from, to);
}

void ScopedWindowsRoot::InstallProgram(const std::string& name) const {
  fs::path to = fs::path(system_dir()) / (name + ".EXE");
  std::error_code ec;
  fs::remove(to, ec);
  fs::create_symlink(fs::path(TEST_MODULE_DIR) / name, to);
}

}  // namespace platform::testing
