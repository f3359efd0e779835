// The .INI reader shared by the profile calls and the layer's own settings
// files (e.g. <root>/version.ini).
#pragma once

#include <string>
#include <vector>

namespace platform::detail {

struct IniEntry {
  std::string key;
  std::string value;  // blanks around it removed; quotes kept
  size_t line;
};

struct IniSection {
  std::string name;
  size_t header_line;
  size_t end_line;  // one past the section's last line
  std::vector<IniEntry> entries;
  const IniEntry* Find(const char* key) const;  // without case
};

struct IniFile {
  std::vector<std::string> lines;  // without line ends
  std::vector<IniSection> sections;
  const IniSection* Find(const char* section) const;  // without case
};

IniFile ParseIni(const std::string& text);
// Reads a file under a shared lock; false when it cannot be opened.
bool LoadIni(const std::string& host_path, IniFile* ini);
// A value with one pair of surrounding quotes (" or ') removed.
std::string Unquote(const std::string& value);
// The host path of a profile file name; a bare name is in C:\WINDOWS.
std::string ProfileHostPath(const char* file_name);

}  // namespace platform::detail
