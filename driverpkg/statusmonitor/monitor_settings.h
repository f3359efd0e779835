// The status monitor stand-in's own settings per printer, in the profile file
// OVSTMON.INI of the Windows directory (a file, so that a monitor started in
// another process reads what a test or a set-up script wrote):
//   [<printer>]
//   Script=<steps separated by ';'>   what the scripted user does (below)
//   Log=<path>                        where the lines go (standard output
//                                     when missing or not writable)
//   Poll=<milliseconds>               how often the store is read (20)
//
// Steps, each run once its condition holds, in order:
//   until <code> = <value>     the item's first 32-bit word equals the value
//   until <code> >= <value>    ... is at least the value
//   send <code> <value>        sends a 32-bit value (201 commands, 203 masks)
//   pause | resume | cancel    sends the command 1, 2 or 3
//   confirm <request>          once the request (4, 2 or 1) is open, answers
//                              it: sends the mask of the requests still open
//   sleep <milliseconds>
//   exit <code>                ends the program at once, as a crash would
// Values are decimal or hexadecimal after "0x".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace statusmonitor {

inline constexpr char kSettingsFile[] = "OVSTMON.INI";
inline constexpr DWORD kDefaultPollMs = 20;

struct Settings {
  std::string script;
  std::string log;
  DWORD poll_ms = kDefaultPollMs;
};

// Empty strings remove a value.
bool WriteSettings(const std::string& printer, const Settings& settings);
Settings ReadSettings(const std::string& printer);
void RemoveSettings(const std::string& printer);

enum class StepKind { kUntilEqual, kUntilAtLeast, kSend, kConfirm, kSleep, kExit, kBad };

struct Step {
  StepKind kind = StepKind::kBad;
  uint32_t code = 0;
  uint32_t value = 0;
  std::string text;  // as written
};

std::vector<Step> ParseScript(const std::string& script);

}  // namespace statusmonitor
