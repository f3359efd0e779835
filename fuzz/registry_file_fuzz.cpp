// Feeds arbitrary bytes to the Win32 layer's registry as its text file
// (<root>/registry.reg): the text read and written again (what is written must
// read back as the same tree), then, through the registry calls, every key of
// every root walked and every value enumerated and read with too little room
// and with enough, and a value set and read back after the file is read anew.
// A crash, a sanitizer report or an abort is a finding.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "platform_files_fuzz.h"
#include "registry_store.h"

namespace platform_fuzz {
namespace {

platform::testing::ScopedWindowsRoot& Root() {
  static auto* root = new platform::testing::ScopedWindowsRoot();
  return *root;
}

// What is written of a tree reads back as the same text.
bool RoundTrip(const std::string& text) {
  platform::registry::Tree tree;
  std::string error;
  if (!platform::registry::Parse(text, &tree, &error)) return false;
  const std::string once = platform::registry::Format(tree);
  platform::registry::Tree again;
  if (!platform::registry::Parse(once, &again, &error) || platform::registry::Format(again) != once) std::abort();
  return true;
}

struct Walk {
  int keys = 0, values = 0;

  void Values(HKEY key) {
    for (DWORD i = 0; i < 4096; ++i) {
      char name[256 + 1];
      DWORD name_size = 256, type = 0, size = 0;
      const LONG r = RegEnumValueA(key, i, name, &name_size, nullptr, &type, nullptr, &size);
      if (r == ERROR_MORE_DATA) continue;  // a name longer than the room
      if (r != ERROR_SUCCESS) return;       // the end, or a file that cannot be read
      ++values;
      const bool plain_name = std::strlen(name) == name_size;
      std::vector<BYTE> data(size + 1);
      // Too little room asks for more and says how much.
      if (size > 0) {
        DWORD small = size - 1, room = 256;
        if (RegEnumValueA(key, i, name, &room, nullptr, nullptr, data.data(), &small) != ERROR_MORE_DATA ||
            small != size)
          std::abort();
      }
      // By its name, the value reads whole.
      DWORD got = size + 1;
      if (plain_name && (RegQueryValueExA(key, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS || got != size))
        std::abort();
    }
  }

  void Keys(HKEY key, int depth) {
    Values(key);
    if (depth > 8) return;
    for (DWORD i = 0; i < 4096 && keys < 4096; ++i) {
      char name[256];
      DWORD name_size = sizeof name;
      const LONG r = RegEnumKeyExA(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_MORE_DATA) continue;
      if (r != ERROR_SUCCESS) return;
      ++keys;
      HKEY sub = nullptr;
      if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
      Keys(sub, depth + 1);
      RegCloseKey(sub);
    }
  }
};

}  // namespace

int RunRegistry(const uint8_t* data, size_t size, RegistryResult* result) {
  auto& root = Root();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(root.host_root() + "/registry.reg", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return 0;
  }
  platform::testing::DropRegistryCache();
  RegistryResult r;
  r.parsed = RoundTrip(text);
  Walk walk;
  for (HKEY top : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS}) walk.Keys(top, 0);
  r.keys = walk.keys;
  r.values = walk.values;
  // A value set is kept in the file and read back from it.
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    const DWORD v = 0x12345678;
    const bool set = RegSetValueExA(key, "Set", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
    RegCloseKey(key);
    platform::testing::DropRegistryCache();
    if (set) {
      DWORD back = 0, n = 4, type = 0;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, KEY_READ, &key) != ERROR_SUCCESS ||
          RegQueryValueExA(key, "Set", nullptr, &type, reinterpret_cast<BYTE*>(&back), &n) != ERROR_SUCCESS ||
          type != REG_DWORD || back != v)
        std::abort();
      RegCloseKey(key);
    }
  }
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace platform_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return platform_fuzz::RunRegistry(data, size, nullptr);
}
