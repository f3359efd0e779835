/*
 * Builds a job journal as text in memory and puts bytes on disk through the Win32 file calls.
 * JournalText walks the Journal from its header keys through its sheets to the end lines, taking
 * both time values from TimeValue. It touches no file itself, so a caller hands its result to
 * WriteFile or AppendFile. SpoolFileHeaderBytes makes a binary header on its own, and no state is
 * kept between calls.
 */
#include "journal_writer.h"

#include <cstdio>

namespace journalwriter {

std::string TimeValue(const SYSTEMTIME& time) {
  // The order follows the members of SYSTEMTIME, where the day of the week stands before the day.
  const WORD words[8] = {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay,
                         time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
  std::string text;
  char pair[3];
  for (WORD w : words) {
    // Low byte first, so the year 2024 (0x07E8) gives E807.
    std::snprintf(pair, sizeof(pair), "%02X", w & 0xFF);
    text += pair;
    std::snprintf(pair, sizeof(pair), "%02X", (w >> 8) & 0xFF);
    text += pair;
  }
  return text;
}

std::string JournalText(const Journal& j) {
  const char* eol = j.crlf ? "\r\n" : "\n";
  std::string t;
  auto line = [&](const std::string& key, const std::string& value) { t += key + value + eol; };
  line("ORVIK JOURNAL ", j.version);
  line("SpoolPath=", j.spool_path);
  line("PrinterName=", j.printer);
  for (const std::string& port : j.output_ports) line("OutputFileName=", port);
  line("DrawObject=", j.draw_object);
  line("SpoolStartTime=", TimeValue(j.start_time));
  line("DocumentName=", j.document_name);
  line("SysSpoolDataType=", j.data_type);
  char flags[16];
  std::snprintf(flags, sizeof(flags), "%X", static_cast<unsigned>(j.print_options));
  line("SysPrintOption=", flags);
  line("EndOfJobHeader=", "");
  line("StartDocument=", "");
  for (size_t s = 0; s < j.sheets.size(); ++s) {
    const Sheet& sheet = j.sheets[s];
    line("StartSheet=", std::to_string(s + 1));
    if (!sheet.properties.empty()) line("PrintSheetProperties=", sheet.properties);
    for (const DrawCommandFile& file : sheet.draw_commands) {
      line("DrawCommand=", file.name);
      if (!file.attributes.empty()) line("DrawAttribute=", file.attributes);
    }
    line("EndSheet=", std::to_string(s + 1));
  }
  if (!j.end_document.empty()) line("EndDocument=", j.end_document);
  if (j.write_end_time) line("SpoolEndTime=", TimeValue(j.end_time));
  return t;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The leading :: picks the Win32 function; without it the name would find this namespace's own
  // WriteFile.
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

bool AppendFile(const std::string& path, const void* bytes, size_t length) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // OPEN_ALWAYS keeps the old content but starts at offset 0, so the seek must come first or the
  // write would overwrite the beginning.
  const bool ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                  ::WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
  CloseHandle(file);
  return ok;
}

std::string SpoolFileHeaderBytes(const char signature[2], uint16_t release_flag, uint16_t use_count) {
  // Two signature bytes and these five words make 12 bytes; each word goes out low byte first, so
  // 0x0300 becomes 00 03.
  const uint16_t words[5] = {12, 0x0300, 0x0500, release_flag, use_count};
  std::string bytes(signature, 2);
  for (uint16_t w : words) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  }
  return bytes;
}

}  // namespace journalwriter
