// The command file the spool manager gives the monitor with "/F": lines of
// a key, a blank and a value between double quotes, each ending in CR LF:
// /P the printer, /O the output, /J the job identifier and, in monitor mode
// 2, /OVM the job's monitor setting. A value runs from the line's first to
// its last double quote, so a quote inside a name stays part of the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace statusmonitor {

struct CommandFile {
  std::string printer;
  std::string output;
  uint32_t job_id = 0;
  bool has_setting = false;
  uint32_t setting = 0;
  std::vector<std::string> lines;  // as read, without their line ends
};

// False when a line cannot be read or the printer or the job is missing.
bool ParseCommandFile(const std::string& text, CommandFile* out);

}  // namespace statusmonitor
