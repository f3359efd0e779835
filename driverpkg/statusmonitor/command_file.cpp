/*
 * Reads the command file line by line into a CommandFile, taking its keys in any order, with the
 * last value winning when a key is repeated.
 */
#include "command_file.h"

#include "link_store.h"

namespace statusmonitor {

bool ParseCommandFile(const std::string& text, CommandFile* out) {
  *out = CommandFile();
  bool have_job = false;
  for (const std::string& line : lumbrade::SplitLines(text)) {
    if (line.empty()) continue;
    out->lines.push_back(line);
    const size_t blank = line.find(' ');
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    // /J "12" has its blank at 2 and its quotes at 3 and 6; a lone quote makes open and close
    // equal and is refused.
    if (blank == std::string::npos || open != blank + 1 || close == open) return false;
    const std::string key = line.substr(0, blank);
    const std::string value = line.substr(open + 1, close - open - 1);
    if (close != line.size() - 1) return false;
    if (key == "/P") {
      out->printer = value;
    } else if (key == "/O") {
      out->output = value;
    } else if (key == "/J") {
      if (!lumbrade::ParseDecimal(value, &out->job_id)) return false;
      have_job = true;
    } else if (key == "/OVM") {
      if (!lumbrade::ParseDecimal(value, &out->setting)) return false;
      out->has_setting = true;
    } else {
      return false;
    }
  }
  // Job 0 counts as missing, while /O and /OVM may be left out.
  return have_job && out->job_id != 0 && !out->printer.empty();
}

}  // namespace statusmonitor
