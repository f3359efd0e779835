/*
 * Builds the names and paths of the files that belong to a printer model, from strings that a
 * library bound at run time supplies. CompanionPath picks a recipe, opens a DriverItemsLink just
 * long enough to copy one string, and joins directory, string and extension. A null handle_ stands
 * for any failure to load, bind or open, and Item then answers with an empty string.
 */
#include "driver_items_link.h"

namespace quillent {
namespace {

template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

std::string WithSlash(const char* dir) {
  std::string s = dir;
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

}  // namespace

DriverItemsLink::DriverItemsLink(const char* printer, const char* model) {
  library_ = LoadLibraryA(kDriverItemsLibrary);
  if (!library_) return;
  auto open = Bind<DriverItemsOpenProc>(library_, kOrdinalDriverItemsOpen);
  get_string_ = Bind<DriverItemsGetStringProc>(library_, kOrdinalDriverItemsGetString);
  close_ = Bind<DriverItemsCloseProc>(library_, kOrdinalDriverItemsClose);
  // The tests run left to right, so open is called only once all three procedures are bound.
  if (!open || !get_string_ || !close_ || open(&handle_, printer ? printer : "", model) != 0) handle_ = nullptr;
}

DriverItemsLink::~DriverItemsLink() {
  // The items are closed first, because close_ points into the library that FreeLibrary may
  // unload.
  if (handle_) close_(handle_);
  if (library_) FreeLibrary(library_);
}

std::string DriverItemsLink::Item(int id) const {
  if (!handle_) return std::string();
  const char* value = get_string_(handle_, id);
  return value ? std::string(value) : std::string();
}

std::string WindowsDirectoryWithSlash() {
  char dir[MAX_PATH] = {};
  GetWindowsDirectoryA(dir, MAX_PATH);
  return WithSlash(dir);
}

std::string SystemDirectoryWithSlash() {
  char dir[MAX_PATH] = {};
  GetSystemDirectoryA(dir, MAX_PATH);
  return WithSlash(dir);
}

std::string CompanionPath(CompanionFile which, const char* printer, const char* model) {
  struct Recipe {
    int item;
    int dir;  // 0 none, 1 Windows, 2 system
    const char* ext;
  };
  // Indexed by CompanionFile, so the rows must keep the order of its enumerators.
  static constexpr Recipe kRecipes[] = {
      {kItemUserPaperBase, 1, ".ucf"},    {kItemUserPaperBase, 1, ".wat"},    {kItemWatermarkModule, 2, ".dll"},
      {kItemModelInfoBase, 2, ".VIF"},    {kItemResourceModules, 2, ".dll"},  {kItemResourceModules, 0, ".dll"},
      {kItemPropertiesLibrary, 0, ".dll"}, {kItemPropertiesLibrary, 2, ".dll"}, {kItemModelSubkey, 0, ""},
  };
  const Recipe& r = kRecipes[static_cast<int>(which)];
  std::string item;
  {
    DriverItemsLink items(printer, model);
    item = items.Item(r.item);
  }
  // Without this test a missing item would yield a bare directory plus extension.
  if (item.empty()) return std::string();
  std::string dir = r.dir == 1 ? WindowsDirectoryWithSlash() : r.dir == 2 ? SystemDirectoryWithSlash() : std::string();
  return dir + item + r.ext;
}

}  // namespace quillent
