/*
 * Writes the script that steers the preview library and reads back its log, which tests poll to
 * follow the library's progress.
 */
#include "preview/tests/preview_script.h"

#include <gtest/gtest.h>

#include "journal_writer.h"
#include "platform/testing.h"

namespace varnokel::testing {

constexpr char kPreviewScript[] = "C:\\WINDOWS\\OV650PV.INI";

void WritePreviewScript(const std::string& lines) {
  // Lines left by an earlier preview would otherwise satisfy a wait at once.
  DeleteFileA(kPreviewLog);
  ASSERT_TRUE(journalwriter::WriteFile(kPreviewScript,
                                       std::string("[Preview]\r\nLog=") + kPreviewLog + "\r\n" + lines));
}

std::vector<std::string> PreviewLog() {
  std::vector<std::string> lines;
  const std::string text = platform::testing::ReadWindowsFile(kPreviewLog);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;  // a line still being written
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool PreviewLogHas(const std::string& line) {
  for (const std::string& l : PreviewLog())
    if (l == line) return true;
  return false;
}

// Only the sleeps count towards ms, not the time spent reading the log, so the real wait can be
// longer; with 0 the log is not read.
bool WaitForPreviewLog(const std::string& line, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 2) {
    if (PreviewLogHas(line)) return true;
    Sleep(2);
  }
  return false;
}

void ForgetPreviewScript() {
  DeleteFileA(kPreviewScript);
  DeleteFileA(kPreviewLog);
}

}  // namespace varnokel::testing
