/*
 * Prepares the spool folder, the installed modules and a printer item, and offers helpers that
 * take bare file names and resolve them under that folder. Cleaning runs both before and after a
 * test, so files left by an aborted run do not leak into the next.
 */
#include "tests/spool_fixture.h"

#include "base/bindings.h"
#include "sorvenic_store.h"

namespace varnokel::testing {
namespace {

// Under real Windows the tree is the machine's own and outlives each test:
// every test starts from an empty spool folder.
void EmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // RemoveDirectoryA only removes an empty directory, so the contents go first.
      EmptyFolder(path);
      RemoveDirectoryA(path.c_str());
    } else {
      DeleteFileA(path.c_str());
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

void SpoolFixture::TearDown() { EmptyFolder(kSpool); }

void SpoolFixture::SetUp() {
  EmptyFolder(kSpool);
  for (const char* m : {"Sorvenic.so", "Hadrumel.so", "FakeQuillent.so"}) root_.InstallModule(m);
  // EmptyFolder keeps the top folder itself, so finding it already there is fine.
  ASSERT_TRUE(CreateDirectoryA(kSpool, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemPropertiesLibrary, "FakeQuillent"), ERROR_SUCCESS);
}

void SpoolFixture::Write(const std::string& name, const std::string& bytes) {
  ASSERT_TRUE(journalwriter::WriteFile(SpoolPath(name), bytes)) << name;
}

std::string SpoolFixture::Read(const std::string& name) const { return platform::testing::ReadWindowsFile(SpoolPath(name)); }

bool SpoolFixture::Exists(const std::string& name) const {
  return GetFileAttributesA(SpoolPath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

journalwriter::Journal SpoolFixture::BasicJournal() const {
  journalwriter::Journal j;
  j.spool_path = kSpool;
  j.printer = kPrinter;
  j.output_ports = {"LPT1:"};
  j.draw_object = "~OV0001.OBJ";
  j.document_name = "Report 1";
  // The third field is the weekday, 2 for Tuesday: this is 15 December 2026, 09:30:05.250.
  j.start_time = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 5, 250};
  j.end_time = SYSTEMTIME{2026, 12, 2, 15, 9, 31, 0, 0};
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", "DIB:1,MONO:0"}}}};
  return j;
}

}  // namespace varnokel::testing
