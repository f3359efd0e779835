// Every module of the build exports exactly what its .def file lists: each
// ordinal resolves, and each name that is not NONAME resolves to the same
// address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "built_modules.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

struct DefExport {
  std::string name;
  unsigned ordinal = 0;
  bool noname = false;
};

// Our own reading of a .def file, independent of the build's.
std::vector<DefExport> ReadDef(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  std::vector<DefExport> out;
  std::string line;
  bool exports = false;
  while (std::getline(in, line)) {
    if (auto semi = line.find(';'); semi != std::string::npos) line.erase(semi);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "EXPORTS") {
      exports = true;
      continue;
    }
    if (!exports) continue;
    DefExport e;
    e.name = first.substr(0, first.find('='));
    std::string word;
    while (words >> word) {
      if (word[0] == '@' && word.size() > 1) e.ordinal = static_cast<unsigned>(std::stoul(word.substr(1)));
      if (word == "NONAME") e.noname = true;
    }
    out.push_back(e);
  }
  return out;
}

TEST(ModuleExports, EveryOrdinalAndNameOfTheDefFileResolves) {
  platform::testing::ScopedWindowsRoot root;
  for (const auto& m : kBuiltModules) {
    SCOPED_TRACE(m.name);
    root.InstallModule(std::string(m.name) + ".so");
  }
  for (const auto& m : kBuiltModules) {
    SCOPED_TRACE(m.name);
    std::vector<DefExport> exports = ReadDef(m.def);
    // A resource-only module (add_resource_module) exports nothing, but loads.
    HMODULE h = LoadLibraryA((std::string(m.name) + ".DLL").c_str());
    ASSERT_NE(h, nullptr) << "error " << GetLastError();
    unsigned last = 0;
    for (const auto& e : exports) {
      SCOPED_TRACE(e.name);
      ASSERT_NE(e.ordinal, 0u) << "an export without an ordinal";
      FARPROC by_ordinal = GetProcAddress(h, MAKEINTRESOURCEA(e.ordinal));
      EXPECT_NE(by_ordinal, nullptr) << "ordinal " << e.ordinal;
      if (e.noname) {
        EXPECT_EQ(GetProcAddress(h, e.name.c_str()), nullptr) << "a NONAME export has no name";
      } else {
        EXPECT_EQ(GetProcAddress(h, e.name.c_str()), by_ordinal);
      }
      if (e.ordinal > last) last = e.ordinal;
    }
    // Nothing past the table resolves.
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(last + 1)), nullptr);
    EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
    FreeLibrary(h);
  }
}

}  // namespace
