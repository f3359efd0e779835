// The file object behind a file handle and the lock file that carries its
// share modes and LockFile ranges (file_locks.cpp has the byte layout), shared
// by the file calls: create and open (file.cpp), reading, writing, the file
// pointer and locks (file_io.cpp), and deleting, moving, replacing and
// copying (file_move.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_object.h"
#include "platform/win32.h"

namespace platform::detail {

constexpr off_t kShareBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr off_t kGate = kShareBase;
constexpr off_t kAccessByte = kShareBase + 1;
constexpr off_t kDenyByte = kShareBase + 4;
constexpr off_t kInUseByte = kShareBase + 7;

enum Access : unsigned { kRead = 1, kWrite = 2, kDelete = 4 };

// Takes (or with F_UNLCK drops) an open-file-description lock on the range.
bool SetLock(int fd, short type, off_t start, off_t len, bool wait);

// True when another open file description holds a lock that conflicts with
// `type` over the range.
bool OthersHold(int fd, short type, off_t start, off_t len);

// Opens the lock file of the host file `st` names and takes its gate.
int OpenLockFile(const struct stat& st, std::string* path);

void ReleaseGate(int fd);

// Closes a lock file, removing it when no other handle uses it.
void CloseLockFile(int fd, const std::string& path);

unsigned AccessBits(DWORD desired);
unsigned DenyBits(DWORD share);

// With the gate held: false when the open conflicts with another handle.
bool ShareAllows(int lock_fd, unsigned access, unsigned deny);
void TakeShare(int lock_fd, unsigned access, unsigned deny);

struct LockedRange {
  uint64_t offset;
  uint64_t length;
};

class File final : public KernelObject {
 public:
  File() : KernelObject(ObjectKind::File) {}
  ~File() override;  // closes the lock file, then the file

  int fd = -1;
  int lock_fd = -1;
  std::string lock_path;
  std::string host_path;
  dev_t dev = 0;
  ino_t ino = 0;
  unsigned access = 0;
  bool delete_on_close = false;
  // The file pointer, kept here rather than in the descriptor: every call
  // that moves it holds `lock`, so reads and writes need no seek calls.
  off_t position = 0;
  std::mutex lock;                  // serialises position-dependent calls
  std::vector<LockedRange> ranges;  // this handle's LockFile ranges
};

}  // namespace platform::detail
