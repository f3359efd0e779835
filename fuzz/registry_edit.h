// The registry's file edited in memory: an entry that puts many values where
// a stand-in reads them, and removes what the input before put there, reads
// the file once, changes its keys and values, and writes it once, where each
// registry call that writes would read the file anew and write it whole.
// Under Windows, where the system keeps the registry, the edits are the
// registry calls themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "registry_value.h"
#ifndef _WIN32
#include "platform/windows_tree.h"
#include "registry_store.h"
#endif

namespace fuzz_registry {

#ifdef _WIN32
class RegistryEdit {
 public:
  void DeleteKey(const std::string& path) { RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()); }
  void SetValue(const std::string& path, const std::string& name, DWORD type, const uint8_t* data, size_t size) {
    fuzz_registry::SetValue(path, name, type, data, static_cast<DWORD>(size));
  }
  bool Commit() { return true; }
};
#else

class RegistryEdit {
 public:
  RegistryEdit() {
    std::ifstream in(File(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ok_ = platform::registry::Parse(text, &tree_, &error);
  }

  // The key below HKEY_LOCAL_MACHINE, with everything in it, goes.
  void DeleteKey(const std::string& path) {
    std::vector<std::string> parts = Split(path);
    if (parts.empty()) return;
    platform::registry::Key* key = &tree_.roots[0];
    for (size_t i = 0; i + 1 < parts.size() && key != nullptr; ++i) key = key->Find(parts[i]);
    if (key != nullptr) key->subkeys.erase(platform::registry::Lower(parts.back()));
  }

  // One value below HKEY_LOCAL_MACHINE, its key made where missing.
  void SetValue(const std::string& path, const std::string& name, DWORD type, const uint8_t* data, size_t size) {
    platform::registry::Key* key = &tree_.roots[0];
    for (const std::string& part : Split(path)) key = key->FindOrAdd(part, nullptr);
    platform::registry::Value* v = key->FindValue(name);
    if (v == nullptr) v = key->AddValue(name);
    v->type = type;
    v->data.assign(data, data + size);
  }

  // Writes the file and has the layer read it anew; false when the file
  // could not be read or written.
  bool Commit() {
    if (!ok_) return false;
    const std::string text = platform::registry::Format(tree_);
    const std::string temp = File() + ".edit";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (!out) return false;
    }
    if (std::rename(temp.c_str(), File().c_str()) != 0) return false;
    platform::testing::DropRegistryCache();
    return true;
  }

 private:
  static std::string File() { return platform::WindowsRoot() + "/registry.reg"; }
  static std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream s(path);
    for (std::string part; std::getline(s, part, '\\');)
      if (!part.empty()) parts.push_back(part);
    return parts;
  }

  platform::registry::Tree tree_;
  bool ok_ = false;
};
#endif

}  // namespace fuzz_registry
