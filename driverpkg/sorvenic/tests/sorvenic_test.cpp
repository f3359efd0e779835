// The driver-items stand-in, loaded and bound by ordinal as its users do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "sorvenic.h"
#include "sorvenic_store.h"

namespace {

// Fetches an export by ordinal. The step through a plain function pointer keeps compilers from
// warning about a cast between unlike function types; a missing ordinal gives null, which SetUp
// checks.
template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

// Copies out strings laid end to end. The count alone ends the walk, so it must be the one
// returned with the list; with 0 the pointer is not read.
std::vector<std::string> Split(const char* list, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(list);
    // Steps over the string and its NUL: "RESA" moves the pointer by 5.
    list += out.back().size() + 1;
  }
  return out;
}

// Loads the library afresh for each test and binds the four calls. The tests write items through
// the store functions directly and read them back through the bound pointers, so both halves are
// checked against each other.
class Sorvenic : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Sorvenic.so");
    module_ = LoadLibraryA(kDriverItemsLibrary);
    ASSERT_NE(module_, nullptr) << GetLastError();
    open_ = Bind<DriverItemsOpenProc>(module_, kOrdinalDriverItemsOpen);
    get_string_ = Bind<DriverItemsGetStringProc>(module_, kOrdinalDriverItemsGetString);
    get_list_ = Bind<DriverItemsGetListProc>(module_, kOrdinalDriverItemsGetList);
    close_ = Bind<DriverItemsCloseProc>(module_, kOrdinalDriverItemsClose);
    // A failure here keeps the test body from running, so the tests call these pointers without
    // checking them.
    ASSERT_TRUE(open_ && get_string_ && get_list_ && close_);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the module may still be null.
    if (module_) FreeLibrary(module_);
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  DriverItemsOpenProc open_ = nullptr;
  DriverItemsGetStringProc get_string_ = nullptr;
  DriverItemsGetListProc get_list_ = nullptr;
  DriverItemsCloseProc close_ = nullptr;
};

TEST_F(Sorvenic, AnswersStringsAndListsOfThePrinter) {
  ASSERT_EQ(sorvenic::SetItem("Inkjet 1", kItemPropertiesLibrary, "QUILLENT"), ERROR_SUCCESS);
  ASSERT_EQ(sorvenic::SetList("Inkjet 1", kItemResourceModules, {"RESA", "RESB", "RESC"}), ERROR_SUCCESS);
  // An empty list is still an item: the list call answers a pointer and count 0, the string call
  // null. An id never written gives null from both.
  ASSERT_EQ(sorvenic::SetList("Inkjet 1", kItemColourLibrary, {}), ERROR_SUCCESS);
  HDRIVERITEMS items = nullptr;
  ASSERT_EQ(open_(&items, "Inkjet 1", nullptr), 0);
  ASSERT_NE(items, nullptr);
  EXPECT_STREQ(get_string_(items, kItemPropertiesLibrary), "QUILLENT");
  EXPECT_STREQ(get_string_(items, kItemResourceModules), "RESA") << "a list's first name serves as its string";
  int count = -1;
  const char* list = get_list_(items, kItemResourceModules, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Split(list, count), (std::vector<std::string>{"RESA", "RESB", "RESC"}));
  list = get_list_(items, kItemPropertiesLibrary, &count);
  EXPECT_EQ(Split(list, count), (std::vector<std::string>{"QUILLENT"}));
  list = get_list_(items, kItemColourLibrary, &count);
  ASSERT_NE(list, nullptr) << "an empty list is there";
  EXPECT_EQ(count, 0);
  EXPECT_EQ(get_string_(items, kItemColourLibrary), nullptr);
  EXPECT_EQ(get_string_(items, kItemRasterEngine), nullptr);
  EXPECT_EQ(get_list_(items, kItemRasterEngine, &count), nullptr);
  close_(items);
}

// The printer's items are read first and the model's are laid over them by id, so just the ids the
// model has are replaced.
TEST_F(Sorvenic, ModelItemsTakeThePlaceOfThePrinters) {
  sorvenic::SetItem("P", kItemRasterOutput, "BROSTAIN");
  sorvenic::SetItem("P", kItemColourLibrary, "MORDAVIN");
  sorvenic::SetItem("P", kItemRasterOutput, "BROSTAIN2", "Model X");
  HDRIVERITEMS items = nullptr;
  ASSERT_EQ(open_(&items, "P", "Model X"), 0);
  EXPECT_STREQ(get_string_(items, kItemRasterOutput), "BROSTAIN2");
  EXPECT_STREQ(get_string_(items, kItemColourLibrary), "MORDAVIN");
  close_(items);
  // The model's key does not exist here; the open ignores that error and keeps what it read for
  // the printer.
  ASSERT_EQ(open_(&items, "P", "Another"), 0) << "a model without items of its own has the printer's";
  EXPECT_STREQ(get_string_(items, kItemRasterOutput), "BROSTAIN");
  close_(items);
}

TEST_F(Sorvenic, NetworkPrinterNamesAreStoredWithSlashes) {
  sorvenic::SetItem("\\\\SERVER\\Inkjet", kItemPropertiesLibrary, "Q");
  // The two leading backslashes and the one before the share turn into slashes, while the
  // backslash between key names stays.
  EXPECT_EQ(sorvenic::ItemsKey("\\\\SERVER\\Inkjet"), "SOFTWARE\\ORVIK\\DriverItems\\//SERVER/Inkjet");
  HDRIVERITEMS items = nullptr;
  ASSERT_EQ(open_(&items, "\\\\SERVER\\Inkjet", nullptr), 0);
  EXPECT_STREQ(get_string_(items, kItemPropertiesLibrary), "Q");
  close_(items);
}

// The unknown printer fails at the registry, the empty and null names before it is reached.
TEST_F(Sorvenic, OpenFailsWithoutItems) {
  struct Case {
    const char* printer;
  } cases[] = {{"Unknown printer"}, {""}, {nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer ? c.printer : "(null)");
    // Starts as a non-null value to show that a failed open clears it.
    HDRIVERITEMS items = reinterpret_cast<HDRIVERITEMS>(1);
    EXPECT_NE(open_(&items, c.printer, nullptr), 0);
    EXPECT_EQ(items, nullptr);
  }
  // A null place for the handle is refused before the printer is looked at.
  EXPECT_NE(open_(nullptr, "P", nullptr), 0);
}

// Items are copied into the handle at open, so a later write shows up just in handles opened after
// it.
TEST_F(Sorvenic, HandleKeepsWhatItRead) {
  sorvenic::SetItem("P", kItemPropertiesLibrary, "OLD");
  HDRIVERITEMS items = nullptr;
  ASSERT_EQ(open_(&items, "P", nullptr), 0);
  const char* before = get_string_(items, kItemPropertiesLibrary);
  sorvenic::SetItem("P", kItemPropertiesLibrary, "NEW");
  EXPECT_STREQ(get_string_(items, kItemPropertiesLibrary), "OLD");
  EXPECT_EQ(get_string_(items, kItemPropertiesLibrary), before) << "the same string while the handle is open";
  close_(items);
  ASSERT_EQ(open_(&items, "P", nullptr), 0);
  EXPECT_STREQ(get_string_(items, kItemPropertiesLibrary), "NEW");
  close_(items);
}

}  // namespace
