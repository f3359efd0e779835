// Whole-file reads and writes of the user's files (.ucf, .wat). They are
// shared by every process that prints and by the driver's front end, so a
// save never leaves a torn file and never removes the only good copy: the
// new contents go to a uniquely named file in the same folder, which then
// takes the real name in one replacing move. Readers and writers of the
// library hold one machine-wide lock around their whole step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace quillent {

inline constexpr char kStoreMutexName[] = "QuillentUserFiles";

class StoreLock {
 public:
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool owned() const { return owned_; }

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

bool FileExists(const std::string& path);

// Writes the parts one after the other into a fresh file that then replaces
// `path`, all under the store lock; false (and the old file unchanged, no
// temporary left behind) when any step fails.
struct FilePart {
  const uint8_t* data;
  size_t size;
};
bool ReplaceFileContents(const std::string& path, const FilePart* parts, size_t count);

// The folder part of a path ("." when it names none).
std::string FolderOf(const std::string& path);

// Reads up to `size` bytes from an open file; the count read.
size_t ReadUpTo(HFILE file, uint8_t* buffer, size_t size);

}  // namespace quillent
