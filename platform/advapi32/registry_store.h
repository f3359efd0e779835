// The registry's keys and values in memory, and their REGEDIT4 text form.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::registry {

struct Value {
  std::string name;  // "" is the key's default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::string name;  // spelling as created
  // Values and subkeys are both ordered by their names compared without
  // case (ASCII), which is the enumeration order and the file's order.
  std::vector<Value> values;
  std::map<std::string, std::unique_ptr<Key>> subkeys;  // keyed by lower-case name

  Key* Find(const std::string& name) const;
  Key* FindOrAdd(const std::string& name, bool* created);
  Value* FindValue(const std::string& name);
  Value* AddValue(const std::string& name);  // at its place in the order
};

// The four roots, in the order the file lists them.
inline constexpr const char* kRootNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS",
                                              "HKEY_DYN_DATA"};
inline constexpr int kRootCount = 4;

struct Tree {
  Key roots[kRootCount];
  Tree();
};

std::string Lower(const std::string& s);

// REGEDIT4 text. Parse returns false with a message naming the line for text
// it cannot read; the tree is then unchanged.
std::string Format(const Tree& tree);
bool Parse(const std::string& text, Tree* tree, std::string* error);

}  // namespace platform::registry
