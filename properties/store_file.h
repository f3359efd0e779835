// Whole-file reads and writes of the user's files (.ucf, .wat). They are
// shared by every process that prints and by the driver's front end, so a
// save never leaves a torn file: the new contents go to a file beside the
// old one, which then takes its place, and readers and writers of the
// library take one machine-wide lock around the swap.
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

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

bool FileExists(const std::string& path);

// Writes the parts one after the other into a new file that then replaces
// `path`; false (and the old file unchanged) when any step fails.
struct FilePart {
  const uint8_t* data;
  size_t size;
};
bool ReplaceFileContents(const std::string& path, const FilePart* parts, size_t count);

// Reads up to `size` bytes from an open file; the count read.
size_t ReadUpTo(HFILE file, uint8_t* buffer, size_t size);

}  // namespace quillent
