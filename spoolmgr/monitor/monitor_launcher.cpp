#include "monitor/monitor_launcher.h"

#include <cstring>
#include <vector>

#include "monitor_info.h"

namespace varnokel {
namespace {

namespace lo = lumbrade_ordinal;

constexpr DWORD kTempPathChars = 261;
// A temporary name that cannot be opened is given up and another made, this
// many times (each try makes a file, which is deleted again).
constexpr int kTempFileTries = 8;

// The command file's deletion at the link's end is tried again, a
// millisecond apart, this many times: the monitor program may be reading it
// just then (a program that starts slowly reads it late), and Win32 deletes
// no file that another handle holds without sharing its deletion.
constexpr int kDeleteTries = 200;

void DeleteCommandFile(const std::string& path) {
  for (int tries = 1; !DeleteFileA(path.c_str()); ++tries) {
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || tries == kDeleteTries) return;
    Sleep(1);
  }
}

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD done = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
}

}  // namespace

// "Lumbrade.dll" with its nine entries; a missing one counts as a failed load.
class MonitorLauncher::LinkBinding : public LibraryBinding {
 public:
  LinkBinding() {
    static constexpr WORD kOrdinals[] = {lo::kOpen,        lo::kClose,   lo::kConnect,
                                         lo::kDisconnect,  lo::kIsConnected, lo::kVersion,
                                         lo::kSetItem,     lo::kPublishItem, lo::kGetItem};
    Load(kMonitorLinkLibrary, kOrdinals, sizeof(kOrdinals) / sizeof(kOrdinals[0]));
    for (WORD ordinal : kOrdinals)
      if (!Has(ordinal)) Unload();
  }
  MonitorOpenProc open() const { return Get<MonitorOpenProc>(lo::kOpen); }
  MonitorCloseProc close() const { return Get<MonitorCloseProc>(lo::kClose); }
  MonitorConnectProc connect() const { return Get<MonitorConnectProc>(lo::kConnect); }
  MonitorDisconnectProc disconnect() const { return Get<MonitorDisconnectProc>(lo::kDisconnect); }
  MonitorSetItemProc set_item() const { return Get<MonitorSetItemProc>(lo::kSetItem); }
  MonitorPublishItemProc publish_item() const { return Get<MonitorPublishItemProc>(lo::kPublishItem); }
  MonitorGetItemProc get_item() const { return Get<MonitorGetItemProc>(lo::kGetItem); }
};

std::string MonitorCommandText(const MonitorTarget& target, DWORD mode) {
  std::string text = "/P \"" + target.printer + "\"\r\n";
  text += "/O \"" + target.output + "\"\r\n";
  text += "/J \"" + std::to_string(target.job_id) + "\"\r\n";
  if (mode == 2) text += "/OVM \"" + std::to_string(target.setting) + "\"\r\n";
  return text;
}

std::string QuoteArgument(const std::string& argument) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others
    // stand as they are.
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    out += c;
    slashes = 0;
  }
  out.append(2 * slashes, '\\');
  out += '"';
  return out;
}

std::string MonitorCommandLine(const std::string& program, const std::string& command_file) {
  // The program's own name is read up to its closing quote with backslashes
  // as they are: a quote cannot stand in it (the program runs by its path
  // anyway; this is only what it sees as its name).
  std::string name;
  for (char c : program)
    if (c != '"') name += c;
  return "\"" + name + "\" /F " + QuoteArgument(command_file);
}

MonitorLauncher::MonitorLauncher(const MonitorTarget& target) {
  std::string program;
  if (!ReadMonitorInfo(target.printer, &program)) return;  // no monitor wanted
  if (mode_ == 1) {
    if (target.setting == 0) return;
  } else if (mode_ != 2) {
    failure_ = kMonitorStartFailed;
    return;
  }
  link_ = std::make_unique<LinkBinding>();
  if (!link_->loaded() || !Connect(target, program)) {
    Disconnect();
    link_.reset();
    failure_ = kMonitorStartFailed;
  }
}

MonitorLauncher::~MonitorLauncher() {
  Disconnect();
  link_.reset();
  if (!command_file_.empty()) DeleteCommandFile(command_file_);
  // The program is left to run; only our handle of it goes.
  if (program_) CloseHandle(program_);
}

bool MonitorLauncher::ReadMonitorInfo(const std::string& printer, std::string* program) {
  SpoolChannelBinding channel;
  std::string name;
  {
    DriverItemsBinding items(printer.c_str());
    const char* item = items.GetItem(kItemMonitorInfoLibrary);
    if (!item || !*item) return false;
    name = std::string(item) + ".dll";
  }
  bool found = false;
  channel.BeginChannelPause();
  if (HMODULE library = LoadLibraryA(name.c_str())) {
    auto get = reinterpret_cast<OsmGetInfoProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, kMonitorInfoEntry)));
    DWORD needed = 0;
    if (get) get(printer.c_str(), nullptr, kMonitorInfoLevel, nullptr, 0, &needed);
    // The library's block is read only where it lies inside what it filled:
    // the record itself, and a program path that ends inside the block.
    if (get && needed >= sizeof(MonitorInfo) && needed <= 0x10000) {
      std::vector<char> block(needed, '\0');
      DWORD again = 0;
      if (get(printer.c_str(), nullptr, kMonitorInfoLevel, block.data(), needed, &again) == 1) {
        MonitorInfo info;
        std::memcpy(&info, block.data(), sizeof(info));
        const auto begin = reinterpret_cast<uintptr_t>(block.data());
        const auto at = reinterpret_cast<uintptr_t>(info.program);
        if (at >= begin && at < begin + block.size()) {
          const size_t room = begin + block.size() - at;
          const size_t length = strnlen(info.program, room);
          if (length < room) {
            *program = std::string(info.program, length);
            mode_ = info.mode;
            found = true;
          }
        }
      }
    }
    FreeLibrary(library);
  }
  channel.EndChannelPause();
  return found;
}

bool MonitorLauncher::Connect(const MonitorTarget& target, const std::string& program) {
  monitor_ = link_->open()(target.printer.c_str(), target.output.c_str(), 1, 0);
  if (!monitor_) return false;
  connection_ = link_->connect()(monitor_, 1, &target.job_id);
  if (!connection_) return false;

  char folder[kTempPathChars] = {};
  const DWORD n = GetTempPathA(kTempPathChars, folder);
  // No temporary folder: the link runs without a command file or a program.
  if (n == 0 || n >= kTempPathChars) return true;
  if (!WriteCommandFile(target, folder)) return false;

  // A program named without a folder is found as WinExec finds it (the
  // program's folder, the current, system and Windows folders, the path)
  // and then started by its full path.
  std::string path = program;
  if (path.find_first_of("\\/:") == std::string::npos) {
    char found[MAX_PATH] = {};
    const DWORD n = SearchPathA(nullptr, program.c_str(), ".exe", sizeof(found), found, nullptr);
    if (n > 0 && n < sizeof(found)) path = found;
  }
  std::string line = MonitorCommandLine(path, command_file_);
  STARTUPINFOA start{};
  start.cb = sizeof(start);
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &started)) {
    DeleteFileA(command_file_.c_str());
    command_file_.clear();
    return false;
  }
  CloseHandle(started.hThread);
  program_ = started.hProcess;
  return true;
}

bool MonitorLauncher::WriteCommandFile(const MonitorTarget& target, const char* folder) {
  for (int i = 0; i < kTempFileTries; ++i) {
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(folder, "OV", 0, name) == 0) return false;
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DeleteFileA(name);
      continue;
    }
    command_file_ = name;
    const bool written = WriteAll(file, MonitorCommandText(target, mode_));
    CloseHandle(file);
    if (!written) {
      DeleteFileA(name);
      command_file_.clear();
    }
    return written;
  }
  return false;
}

void MonitorLauncher::Disconnect() {
  if (!link_) return;
  if (connection_) link_->disconnect()(monitor_, connection_);
  if (monitor_) link_->close()(monitor_);
  connection_ = nullptr;
  monitor_ = nullptr;
}

bool MonitorLauncher::ProgramRunning() const {
  return program_ && WaitForSingleObject(program_, 0) == WAIT_TIMEOUT;
}

void MonitorLauncher::SetItem(DWORD code, const void* value) {
  if (connection_) link_->set_item()(monitor_, connection_, code, value);
}

void MonitorLauncher::PublishItem(DWORD code) {
  if (connection_) link_->publish_item()(monitor_, connection_, code, 1);
}

bool MonitorLauncher::GetItem(DWORD code, uint32_t* value) {
  if (!connection_) return false;
  unsigned char bytes[4] = {};
  DWORD delivered = 0;
  if (!link_->get_item()(monitor_, connection_, code, bytes, sizeof(bytes), &delivered) || delivered != 4)
    return false;
  *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace varnokel
