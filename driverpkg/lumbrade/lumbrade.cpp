// The status-monitor link stand-in: monitor handles per printer and output,
// a connection per job whose items live in the job's store file (see
// link_store.h), shared with the monitor program. Handles are looked up
// among the open ones, so a closed or made-up handle is refused.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link_store.h"
#include "lumbrade.h"

namespace {

struct Monitor;

// Its address serves as the HMONITORJOB. The path is fixed at connect time, and the pointer back
// stays good because the monitor owns its connections.
struct Connection {
  Monitor* monitor;
  DWORD job_id;
  std::string path;
};

// Held through unique_ptr so that its address, which is the caller's handle, stays the same when
// the vector of monitors grows.
struct Monitor {
  std::string printer;
  std::string output;
  std::vector<std::unique_ptr<Connection>> connections;
};

// The lock covers the list of monitors and each monitor's connections. The store files have their
// own lock, and file work is done without holding this one, since it may wait seconds for the
// other process.
struct Handles {
  std::mutex lock;
  std::vector<std::unique_ptr<Monitor>> monitors;
};

// An object of the module's own, not a leaked one: the module is unloaded
// while its process goes on, and what it still holds goes with it.
Handles& Open() {
  static Handles handles;
  return handles;
}

// Under Open().lock.
Monitor* FindMonitor(HMONITORLINK handle) {
  // The handle is compared as an address and not followed, so a stale one does no harm here.
  for (auto& m : Open().monitors)
    if (m.get() == handle) return m.get();
  return nullptr;
}

// The store path of an open connection of an open monitor; empty otherwise.
std::string ConnectionPath(HMONITORLINK monitor, HMONITORJOB job) {
  // Returns a copy, so the caller can work on the file after the lock is released, even if the
  // connection is closed meanwhile.
  std::lock_guard<std::mutex> hold(Open().lock);
  if (Monitor* m = FindMonitor(monitor))
    for (auto& c : m->connections)
      if (c.get() == job) return c->path;
  SetLastError(ERROR_INVALID_HANDLE);
  return std::string();
}

// Marks the store closed before deleting it, so a side that already has the file open and is
// waiting for its lock reads "state closed". The file is deleted whether or not the mark could be
// written.
void CloseStore(const std::string& path) {
  lumbrade::ChangeStore(path, [](lumbrade::Store& s) {
    s.open = false;
    return true;
  });
  DeleteFileA(path.c_str());
}

}  // namespace

extern "C" {

HMONITORLINK WINAPI MonitorOpen(const char* printer, const char* output, DWORD, DWORD) {
  if (printer == nullptr || *printer == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto monitor = std::make_unique<Monitor>();
  monitor->printer = printer;
  monitor->output = output ? output : "";
  std::lock_guard<std::mutex> hold(Open().lock);
  Open().monitors.push_back(std::move(monitor));
  return Open().monitors.back().get();
}

HMONITORJOB WINAPI MonitorConnect(HMONITORLINK monitor, DWORD, const DWORD* job_id) {
  if (job_id == nullptr || *job_id == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path;
  {
    // Held just long enough to build the path; CreateStore below runs without it.
    std::lock_guard<std::mutex> hold(Open().lock);
    Monitor* m = FindMonitor(monitor);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    path = lumbrade::StorePath(m->printer, *job_id);
  }
  if (path.empty() || !lumbrade::CreateStore(path)) return nullptr;
  std::lock_guard<std::mutex> hold(Open().lock);
  // Looked up again because the lock was released for the file work and the earlier pointer may be
  // gone.
  Monitor* m = FindMonitor(monitor);
  if (!m) {
    // Closed meanwhile by another thread.
    DeleteFileA(path.c_str());
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  m->connections.push_back(std::make_unique<Connection>(Connection{m, *job_id, path}));
  return m->connections.back().get();
}

BOOL WINAPI MonitorDisconnect(HMONITORLINK monitor, HMONITORJOB job) {
  // Taken out of the list under the lock and closed after it. A second call with the same handle
  // then finds nothing and fails, and the slow file work holds up no other thread.
  std::unique_ptr<Connection> doomed;
  {
    std::lock_guard<std::mutex> hold(Open().lock);
    Monitor* m = FindMonitor(monitor);
    if (m) {
      for (auto it = m->connections.begin(); it != m->connections.end(); ++it) {
        if (it->get() == job) {
          doomed = std::move(*it);
          m->connections.erase(it);
          break;
        }
      }
    }
  }
  // Reached for an unknown monitor as well as for an unknown job.
  if (!doomed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CloseStore(doomed->path);
  return TRUE;
}

BOOL WINAPI MonitorClose(HMONITORLINK monitor) {
  std::unique_ptr<Monitor> doomed;
  {
    std::lock_guard<std::mutex> hold(Open().lock);
    auto& all = Open().monitors;
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (it->get() == monitor) {
        doomed = std::move(*it);
        all.erase(it);
        break;
      }
    }
  }
  if (!doomed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Jobs still connected end as if each had been disconnected, so their store files do not outlive
  // the monitor.
  for (auto& c : doomed->connections) CloseStore(c->path);
  return TRUE;
}

// Answers from this process's own handles without reading the store file.
BOOL WINAPI MonitorIsConnected(HMONITORLINK monitor, HMONITORJOB job) { return !ConnectionPath(monitor, job).empty(); }

DWORD WINAPI MonitorVersion() { return 1; }

BOOL WINAPI MonitorSetItem(HMONITORLINK monitor, HMONITORJOB job, DWORD code, const void* value) {
  // The value comes without a length, so the code decides how many bytes are read from it: code 2
  // needs 16 readable bytes, code 21 needs 6.
  const int size = lumbrade::ItemValueSize(code);
  if (value == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = ConnectionPath(monitor, job);
  if (path.empty()) return FALSE;
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::vector<uint8_t> v;
  if (size == 0) {
    // Text: cut to the store's limit, always zero-terminated.
    const size_t n = strnlen(static_cast<const char*>(value), lumbrade::kMaxValueBytes - 1);
    v.assign(bytes, bytes + n);
    v.push_back(0);
  } else {
    v.assign(bytes, bytes + size);
  }
  return lumbrade::ChangeStore(path, [&](lumbrade::Store& s) { return lumbrade::SetItem(&s, code, v); });
}

BOOL WINAPI MonitorPublishItem(HMONITORLINK monitor, HMONITORJOB job, DWORD code, DWORD count) {
  const std::string path = ConnectionPath(monitor, job);
  if (path.empty()) return FALSE;
  bool published = false;
  const bool ok = lumbrade::ChangeStore(path, [&](lumbrade::Store& s) {
    // The whole count is added under one file lock and written once, so a count of 3 appears to
    // the other side as one step. A count of 0, or a code not set before, leaves published false:
    // nothing is written and the call fails.
    for (DWORD i = 0; i < count; ++i) published = lumbrade::PublishItem(&s, code);
    return published;
  });
  return ok && published;
}

BOOL WINAPI MonitorGetItem(HMONITORLINK monitor, HMONITORJOB job, DWORD code, void* buffer, DWORD size,
                           DWORD* delivered) {
  if (delivered) *delivered = 0;
  if (lumbrade::MessageValueSize(code) < 0 || (buffer == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = ConnectionPath(monitor, job);
  if (path.empty()) return FALSE;
  std::vector<uint8_t> value;
  bool taken = false;
  // The assignment is also the answer to ChangeStore, so the file is rewritten only when a message
  // was removed. ChangeStore succeeds without one too, which is why taken is checked separately.
  if (!lumbrade::ChangeStore(path, [&](lumbrade::Store& s) { return taken = lumbrade::TakeMessage(&s, code, &value); }))
    return FALSE;
  if (!taken) return FALSE;
  // The message has already left the store. A 2-byte buffer receives the first 2 bytes of a 4-byte
  // value, and delivered tells how many were copied.
  const DWORD n = value.size() < size ? static_cast<DWORD>(value.size()) : size;
  if (n) std::memcpy(buffer, value.data(), n);
  if (delivered) *delivered = n;
  return TRUE;
}

}  // extern "C"
