// The status monitor stand-in: started by the spool manager with
// "/F <command file>" for one job, it reads the job's items from the link's
// store and shows one line per change, and runs the printer's script (see
// monitor_settings.h) as a user at the monitor would: pausing, resuming and
// cancelling the job and confirming its requests. It ends when the job's
// connection closes (or at a script's "exit").
//
// Lines (to the log file, else standard output):
//   start <argument> ...                      its command line, each in []
//   file <line>                               each line of the command file
//   connected                                 the job's store was found
//   item <code> <value>                       an item set to a new value
//   publish <code>                            an item published
//   request <value>                           a request raised (item 203)
//   send <code> <value> | confirm <request>   what the script did
//   end | no connection | bad command file    why it ended
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_file.h"
#include "link_store.h"
#include "monitor_settings.h"
#include "platform/win32.h"

namespace {

using statusmonitor::Step;
using statusmonitor::StepKind;

// Waits this long for the job's store before giving up.
constexpr DWORD kConnectWaitMs = 15000;

class Log {
 public:
  explicit Log(const std::string& path) {
    if (path.empty()) return;
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~Log() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Line(const std::string& text) {
    const std::string line = text + "\n";
    if (file_ == INVALID_HANDLE_VALUE) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      return;
    }
    DWORD done = 0;
    SetFilePointer(file_, 0, nullptr, FILE_END);
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

uint32_t Word32(const std::vector<uint8_t>& v, size_t at) {
  if (v.size() < at + 4) return 0;
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

uint16_t Word16(const std::vector<uint8_t>& v, size_t at) {
  if (v.size() < at + 2) return 0;
  return static_cast<uint16_t>(v[at] | v[at + 1] << 8);
}

std::string ValueText(uint32_t code, const std::vector<uint8_t>& v) {
  char text[96];
  switch (code) {
    case 1:
      return "\"" + std::string(v.begin(), std::find(v.begin(), v.end(), uint8_t{0})) + "\"";
    case 2:
      std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", Word16(v, 0), Word16(v, 2),
                    Word16(v, 6), Word16(v, 8), Word16(v, 10), Word16(v, 12), Word16(v, 14));
      return text;
    case 21:
      std::snprintf(text, sizeof(text), "%u %u %u", Word16(v, 0), Word16(v, 2), Word16(v, 4));
      return text;
    default: {
      std::string words;
      for (size_t at = 0; at + 4 <= v.size(); at += 4) {
        if (!words.empty()) words += ' ';
        words += std::to_string(Word32(v, at));
      }
      return words;
    }
  }
}

bool ReadWhole(const char* path, std::string* text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= 65536;
  if (ok) {
    text->assign(size, '\0');
    DWORD got = 0;
    ok = size == 0 || (ReadFile(file, text->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return ok;
}

std::vector<uint8_t> Bytes32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

class Monitor {
 public:
  Monitor(const std::string& store, std::vector<Step> script, Log& log)
      : store_(store), script_(std::move(script)), log_(log) {}

  // One look at the store: shows what changed and runs the script as far as
  // it can go. False once the job's connection is gone.
  bool Poll() {
    lumbrade::Store s;
    if (!lumbrade::ReadStore(store_, &s) || !s.open) return false;
    if (!connected_) log_.Line("connected");
    connected_ = true;
    for (const lumbrade::Item& item : s.items) Show(item);
    seen_ = s.items;
    RunScript();
    return true;
  }

  bool connected() const { return connected_; }
  // Whether the script has ended the program, and how.
  bool exited() const { return exited_; }
  uint32_t exit_code() const { return exit_code_; }

 private:
  const lumbrade::Item* Seen(uint32_t code) const {
    for (const lumbrade::Item& i : seen_)
      if (i.code == code) return &i;
    return nullptr;
  }

  void Show(const lumbrade::Item& item) {
    const lumbrade::Item* before = Seen(item.code);
    if (!before || before->value != item.value) log_.Line("item " + std::to_string(item.code) + " " +
                                                          ValueText(item.code, item.value));
    if (item.code == 203 && (!before || before->sets != item.sets)) {
      open_requests_ |= Word32(item.value, 0);
      log_.Line("request " + std::to_string(Word32(item.value, 0)));
    }
    if ((before ? before->publishes : 0) != item.publishes) log_.Line("publish " + std::to_string(item.code));
  }

  bool Send(uint32_t code, uint32_t value) {
    const bool ok = lumbrade::ChangeStore(store_, [&](lumbrade::Store& s) {
      lumbrade::AddMessage(&s, code, Bytes32(value));
      return true;
    });
    if (ok) log_.Line("send " + std::to_string(code) + " " + std::to_string(value));
    return ok;
  }

  void RunScript() {
    while (next_ < script_.size()) {
      const Step& step = script_[next_];
      const lumbrade::Item* item = Seen(step.code);
      switch (step.kind) {
        case StepKind::kUntilEqual:
          if (!item || Word32(item->value, 0) != step.value) return;
          break;
        case StepKind::kUntilAtLeast:
          if (!item || Word32(item->value, 0) < step.value) return;
          break;
        case StepKind::kSend:
          if (!Send(step.code, step.value)) return;
          break;
        case StepKind::kConfirm:
          if (!(open_requests_ & step.value)) return;
          open_requests_ &= ~step.value;
          // Logged before it is sent: the spool manager acts on the answer
          // at once, and a reader of the log must find it there by then.
          log_.Line("confirm " + std::to_string(step.value));
          if (!Send(203, open_requests_)) return;
          break;
        case StepKind::kSleep:
          Sleep(step.value);
          break;
        case StepKind::kExit:
          exited_ = true;
          exit_code_ = step.value;
          return;
        case StepKind::kBad:
          log_.Line("script: cannot read \"" + step.text + "\"");
          break;
      }
      ++next_;
    }
  }

  const std::string store_;
  const std::vector<Step> script_;
  Log& log_;
  std::vector<lumbrade::Item> seen_;
  uint32_t open_requests_ = 0;
  size_t next_ = 0;
  bool connected_ = false;
  bool exited_ = false;
  uint32_t exit_code_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const char* command_path = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "/F") == 0 || std::strcmp(argv[i], "/f") == 0) command_path = argv[i + 1];
  std::string text;
  statusmonitor::CommandFile command;
  const bool read = command_path && ReadWhole(command_path, &text) &&
                    statusmonitor::ParseCommandFile(text, &command);
  const statusmonitor::Settings settings = statusmonitor::ReadSettings(command.printer);
  Log log(read ? settings.log : std::string());
  std::string start = "start";
  for (int i = 1; i < argc; ++i) start += std::string(" [") + argv[i] + "]";
  log.Line(start);
  if (!read) {
    log.Line("bad command file");
    return 2;
  }
  for (const std::string& line : command.lines) log.Line("file " + line);

  Monitor monitor(lumbrade::StorePath(command.printer, command.job_id), statusmonitor::ParseScript(settings.script),
                  log);
  for (DWORD waited = 0;;) {
    if (monitor.Poll()) {
      if (monitor.exited()) return static_cast<int>(monitor.exit_code());
    } else if (monitor.connected()) {
      log.Line("end");
      return 0;
    } else if (waited >= kConnectWaitMs) {
      log.Line("no connection");
      return 1;
    }
    Sleep(settings.poll_ms);
    waited += settings.poll_ms;
  }
}
