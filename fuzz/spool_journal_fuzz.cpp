// Feeds arbitrary bytes to the spool manager as a job journal, asks it every
// question the spool manager asks, deletes the job's files and reads the same
// bytes as a leftover list. Nothing may crash, and nothing outside the
// journal's folder may be touched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "journal/journal_reader.h"
#include "journal_writer.h"
#include "platform/testing.h"

namespace {

const char kFolder[] = "C:\\FUZZ";

void Put(const std::string& path, const uint8_t* data, size_t size) {
  journalwriter::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::testing::ScopedWindowsRoot* root = [] {
    auto* r = new platform::testing::ScopedWindowsRoot();
    CreateDirectoryA(kFolder, nullptr);
    return r;
  }();
  (void)root;
  const std::string journal = std::string(kFolder) + "\\~OV0001.SJH";
  Put(journal, data, size);
  {
    varnokel::JournalReader r(journal);
    r.GetValue(varnokel::kKeyPrinterName, true);
    r.GetValue(varnokel::kKeyDrawCommand, false);
    const int sheets = r.GetSheetCount();
    for (int s = 0; s <= sheets && s < 8; ++s) {
      r.GetSheetPropertiesPath(s);
      const int n = r.GetDrawCommandCount(s);
      for (int k = 0; k <= n && k < 8; ++k) {
        r.GetDrawCommandPath(s, k);
        r.IsMonoAttribute(s, k);
        r.IsDibAttribute(s, k);
      }
    }
    r.GetDrawObjectPath();
    r.GetJournalPattern();
    r.GetTimeText(varnokel::kKeySpoolStartTime);
    r.GetTimeText(varnokel::kKeySpoolEndTime);
    r.GetPrintOptionFlags();
    r.GetOutputPort();
    r.EndDocumentBeginsWith("End");
    r.SamePort(&r);
    r.StartsLaterThan(&r);
    r.GetPageCount();
    r.DeleteJobFiles();
  }
  const std::string list = std::string(kFolder) + "\\~OV0001.SJA";
  Put(list, data, size);
  varnokel::JournalReader(journal).ProcessLeftoverList(list);
  DeleteFileA(list.c_str());
  return 0;
}
