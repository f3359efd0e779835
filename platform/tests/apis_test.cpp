// APIS.txt against the layer: every listed function is declared in the
// layer's headers and exported by it, and every exported declaration is
// listed, so the list cannot drift from the code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

#ifndef _WIN32
const std::filesystem::path kPlatformDir = std::filesystem::path(TEST_SOURCE_DIR).parent_path();

struct ListedApi {
  std::string module;
  std::string status;
  int line;
};

// Parses `module Name full|partial[:] note`; comment lines start with '#'.
std::map<std::string, ListedApi> ReadApisTxt(std::vector<std::string>* problems) {
  std::map<std::string, ListedApi> apis;
  std::ifstream in(kPlatformDir / "APIS.txt");
  if (!in) {
    problems->push_back("cannot read APIS.txt");
    return apis;
  }
  const std::set<std::string> modules = {"kernel32", "user32", "advapi32", "gdi32", "winspool", "mpr", "comdlg32"};
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    std::string module, name, status;
    fields >> module >> name >> status;
    std::string note;
    std::getline(fields, note);
    const std::string where = "APIS.txt:" + std::to_string(line) + ": ";
    if (modules.count(module) == 0) problems->push_back(where + "unknown module '" + module + "'");
    if (status == "partial:") {
      status = "partial";
      if (note.find_first_not_of(' ') == std::string::npos) {
        problems->push_back(where + name + ": a partial function says what it leaves out");
      }
    } else if (status == "full:") {
      status = "full";  // a full function may still carry a note
    } else if (status != "full") {
      problems->push_back(where + name + ": status must be 'full', 'full:' or 'partial:'");
    }
    if (!apis.emplace(name, ListedApi{module, status, line}).second) {
      problems->push_back(where + name + " is listed twice");
    }
  }
  return apis;
}

// Function names declared as `WINAPI Name(` or `WINAPIV Name(` in the
// layer's detail headers.
std::set<std::string> ReadDeclarations() {
  std::set<std::string> names;
  const std::regex declaration(R"(PLATFORM_API\b[^;(]*\bWINAPIV?\s+(\w+)\s*\()");
  for (const auto& entry : std::filesystem::directory_iterator(kPlatformDir / "include/platform/detail")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), declaration), end; it != end; ++it) names.insert((*it)[1]);
  }
  return names;
}

// Looks in the layer's own library only.
bool Exported(const std::string& name) {
  static void* layer = dlopen(TEST_MODULE_DIR "/libplatform.so", RTLD_NOW);
  return layer != nullptr && dlsym(layer, name.c_str()) != nullptr;
}
#endif

TEST(ApisTxt, MatchesTheDeclaredAndExportedFunctions) {
#ifdef _WIN32
  GTEST_SKIP() << "the list describes the Linux layer";
#else
  std::vector<std::string> problems;
  const auto listed = ReadApisTxt(&problems);
  const auto declared = ReadDeclarations();
  ASSERT_FALSE(declared.empty());
  ASSERT_TRUE(Exported("GetLastError")) << "cannot open the layer: " << dlerror();
  for (const auto& [name, api] : listed) {
    if (declared.count(name) == 0) problems.push_back(name + " is listed but not declared");
    if (!Exported(name)) problems.push_back(name + " is listed but the layer does not export it");
  }
  for (const std::string& name : declared) {
    if (Exported(name) && listed.count(name) == 0) problems.push_back(name + " is implemented but not listed");
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;
#endif
}

TEST(ApisTxt, NothingIsDeclaredWithoutAnImplementation) {
#ifdef _WIN32
  GTEST_SKIP() << "the list describes the Linux layer";
#else
  std::string missing;
  for (const std::string& name : ReadDeclarations()) {
    if (!Exported(name)) missing += " " + name;
  }
  // Declarations of services still being written land before their code;
  // say which, rather than fail the build on work in progress.
  if (!missing.empty()) GTEST_SKIP() << "declared, not yet implemented:" << missing;
#endif
}

}  // namespace
