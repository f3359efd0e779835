// Feeds arbitrary bytes to the Win32 layer's profile (.INI) reader as a
// profile file in the Windows directory: the section list and every key list
// at several buffer sizes, every value as text (whole and cut) and as a
// number, the model-information queries, then a value written and read back.
// A list or text must end inside its buffer, and a value written must read
// back as written; a crash, a sanitizer report or an abort is a finding.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "windows_file.h"
#include "platform_files_fuzz.h"

#ifdef PROFILE_READER_BUILT_IN
// The fuzzer builds the layer's profile reader in, instrumented; it injects
// no faults into it.
namespace platform::detail {
bool MaybeFail(const char*) { return false; }
}  // namespace platform::detail
#endif

namespace platform_fuzz {
namespace {

constexpr char kFile[] = "C:\\WINDOWS\\FUZZ.INI";

platform::testing::ScopedWindowsRoot& Root() {
  static auto* root = new platform::testing::ScopedWindowsRoot();
  return *root;
}

// The names of a double-NUL list of `n` bytes.
std::vector<std::string> Names(const char* list, DWORD n) {
  std::vector<std::string> names;
  for (DWORD at = 0; at < n && list[at] != '\0';) {
    names.emplace_back(list + at);
    at += static_cast<DWORD>(names.back().size()) + 1;
  }
  return names;
}

// A list asked with `size` bytes of room: what it returns lies inside and
// ends with a NUL.
void ListAt(const char* section, DWORD size) {
  std::vector<char> buf(size + 1, '\x7F');
  const DWORD n = GetPrivateProfileStringA(section, nullptr, "", buf.data(), size, kFile);
  if (n >= size || buf[n] != '\0' || buf[size] != '\x7F') std::abort();
}

std::vector<std::string> List(const char* section) {
  for (DWORD size : {1u, 2u, 3u, 7u, 64u}) ListAt(section, size);
  std::vector<char> buf(1 << 16);
  const DWORD n = GetPrivateProfileStringA(section, nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), kFile);
  return Names(buf.data(), n);
}

// The value as read with the most room.
std::string Value(const char* section, const char* key) {
  std::string text;
  for (DWORD size : {1u, 2u, 5u, 32u, 256u, 4096u}) {
    std::vector<char> buf(size + 1, '\x7F');
    const DWORD n = GetPrivateProfileStringA(section, key, "default", buf.data(), size, kFile);
    if (n >= size || buf[n] != '\0' || buf[size] != '\x7F') std::abort();
    text.assign(buf.data(), n);
  }
  (void)GetPrivateProfileIntA(section, key, -7, kFile);
  return text;
}

}  // namespace

int RunProfile(const uint8_t* data, size_t size, ProfileResult* result) {
  Root();
  if (!fuzz_files::WriteWindowsFile(kFile, data, size)) return 0;
  ProfileResult r;
  r.sections = List(nullptr);
  size_t asked = 0;
  for (const std::string& s : r.sections) {
    if (++asked > 64) break;
    const std::vector<std::string> keys = List(s.c_str());
    r.keys += static_cast<int>(keys.size());
    for (size_t k = 0; k < keys.size() && k < 64; ++k)
      r.values.push_back("[" + s + "] " + keys[k] + "=" + Value(s.c_str(), keys[k].c_str()));
  }
  // What the property library asks of a model's information file.
  for (const auto& [s, k] : {std::pair{"PrnterInfo", "Category"}, {"InkInfo", "NumInk"}, {"InkInfo", "KindInk"},
                             {"InkInfo", "KindIC"}, {"VersionInformation", "DiskRevision"},
                             {"Region Setting", "ProjectCVer1"}})
    Value(s, k);
  // A value written into the first section (or a new one) reads back.
  const std::string section = r.sections.empty() ? "Fuzz" : r.sections[0];
  if (WritePrivateProfileStringA(section.c_str(), "FuzzKey", "written value", kFile)) {
    char back[64] = {};
    GetPrivateProfileStringA(section.c_str(), "FuzzKey", "", back, sizeof back, kFile);
    if (std::strcmp(back, "written value") != 0) std::abort();
    WritePrivateProfileStringA(section.c_str(), "FuzzKey", nullptr, kFile);
    WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, kFile);
  }
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace platform_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return platform_fuzz::RunProfile(data, size, nullptr);
}
