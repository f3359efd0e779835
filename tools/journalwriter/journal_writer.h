// Writes job journals as the driver's front end does: the header line, the
// job's header keys, the document part with its sheets, and the end. Used by
// the spool manager's tests and the sample jobs. Values are written as given,
// so tests can also write what a damaged front end would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace journalwriter {

struct DrawCommandFile {
  std::string name;
  std::string attributes;  // the "DrawAttribute=" list, e.g. "DIB:1,MONO:0"; empty writes no line
};

struct Sheet {
  std::string properties;  // "PrintSheetProperties=" value; empty writes no line
  std::vector<DrawCommandFile> draw_commands;
};

struct Journal {
  std::string version = "VF0300 VC0500";
  std::string spool_path;
  std::string printer;
  std::vector<std::string> output_ports;  // one "OutputFileName=" line each
  std::string draw_object;
  SYSTEMTIME start_time{};
  SYSTEMTIME end_time{};
  bool write_end_time = true;
  std::string document_name;
  std::string data_type = "RAW";
  uint32_t print_options = 0;
  std::vector<Sheet> sheets;
  std::string end_document = "End";  // empty writes no "EndDocument=" line
  bool crlf = false;
};

// The 32 hexadecimal digits of a time: the structure's bytes in memory order.
std::string TimeValue(const SYSTEMTIME& time);

std::string JournalText(const Journal& journal);

// Writes the text to a path (Windows or host form); false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);
// Appends the bytes at the file's end (making it when missing), sharing the
// file with readers that hold it open as the spool channel does; false on
// failure or a short write.
bool AppendFile(const std::string& path, const void* bytes, size_t length);

// The 12 bytes of a drawing-object ("OO") or drawing-command ("DO") file
// header with the given release flag and use count.
std::string SpoolFileHeaderBytes(const char signature[2], uint16_t release_flag, uint16_t use_count);

}  // namespace journalwriter
