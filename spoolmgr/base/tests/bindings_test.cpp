/*
 * Checks how the bindings behave when a printer, library or ordinal is missing, and that they give
 * back the modules and handles they take. The tests set driver items through sorvenic::SetItem,
 * build a binding in an inner scope and look at the process's loaded modules or at a handle count
 * during and after that scope. Where something must be asked after the binding has gone, the test
 * holds its own reference to the library.
 */
#include "base/bindings.h"

#include <gtest/gtest.h>

#include "sorvenic_store.h"
#include "tests/spool_fixture.h"

namespace varnokel {
namespace {

class BindingsTest : public testing::SpoolFixture {};

// The printer without driver items fails in ReadDriverItem, while the item naming an absent
// library fails in LoadLibraryA; both must end in the same unbound binding.
TEST_F(BindingsTest, AMissingLibraryAnswersZeroWithoutCalling) {
  struct Case {
    const char* what;
    const char* printer;
    const char* item;
  } cases[] = {
      {"printer without driver items", "Nobody's printer", nullptr},
      {"item names no library", testing::kPrinter, "NoSuchLibrary"},
      {"item is empty", testing::kPrinter, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.item) sorvenic::SetItem(testing::kPrinter, kItemPropertiesLibrary, c.item);
    PropertiesBinding properties(c.printer);
    EXPECT_FALSE(properties.loaded());
    EXPECT_EQ(properties.CreateProperties("C:\\SPOOL\\x"), nullptr);
    // A value other than 0 shows whether GetOption wrote to the output. The made-up handle 1 can
    // be passed because no library function is reached.
    int32_t value = 7;
    EXPECT_EQ(properties.GetOption(reinterpret_cast<HGLOBAL>(1), 7, 1, &value, 4), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(properties.ReleaseProperties(reinterpret_cast<HGLOBAL>(1)), 0);
  }
}

// Whether the process holds the driver-items library now.
bool DriverItemsLibraryLoaded() { return GetModuleHandleA("Sorvenic.DLL") != nullptr; }

TEST_F(BindingsTest, DriverItemsOfAnUnknownPrinterHoldNeitherModuleNorHandle) {
  // The later checks mean something only if nothing else in the process holds the library at the
  // start.
  ASSERT_FALSE(DriverItemsLibraryLoaded());
  {
    DriverItemsBinding unknown("Nobody's printer");
    EXPECT_FALSE(unknown.opened());
    EXPECT_FALSE(unknown.loaded());
    // Asked while unknown is still alive, so it is the constructor's own Unload that is tested and
    // not the destructor.
    EXPECT_FALSE(DriverItemsLibraryLoaded()) << "freed as soon as the open failed";
    EXPECT_EQ(unknown.GetItem(kItemPropertiesLibrary), nullptr);
  }
  {
    DriverItemsBinding known(testing::kPrinter);
    ASSERT_TRUE(known.opened());
    EXPECT_TRUE(DriverItemsLibraryLoaded());
    EXPECT_STREQ(known.GetItem(kItemPropertiesLibrary), "FakeQuillent");
    // An open handle does not promise that an item exists: this one has no text, and GetItem
    // answers null.
    EXPECT_EQ(known.GetItem(kItemReplayEngine), nullptr);
  }
  EXPECT_FALSE(DriverItemsLibraryLoaded());
}

TEST_F(BindingsTest, OrdinalsTheLibraryLacksStayUnbound) {
  PropertiesBinding properties(testing::kPrinter);
  ASSERT_TRUE(properties.loaded());
  // These are the eight ordinals PropertiesBinding lists, so the set must change together with its
  // constructor.
  for (WORD ordinal : {200, 201, 202, 203, 204, 205, 206, 208}) EXPECT_TRUE(properties.Has(ordinal)) << ordinal;
  EXPECT_FALSE(properties.Has(207));  // not bound by the spool manager
  EXPECT_FALSE(properties.Has(300));

  SpoolChannelBinding channel;
  ASSERT_TRUE(channel.loaded());
  EXPECT_TRUE(channel.Has(hadrumel_ordinal::kOpenDataFile));
  EXPECT_TRUE(channel.Has(hadrumel_ordinal::kBeginChannelPause));
  // Neither call returns anything; the test only shows that the bound functions can be called, and
  // it ends the pause it began.
  channel.BeginChannelPause();
  channel.EndChannelPause();
}

// Runs first without the driver item, then with it, so both the empty and the initialised binding
// are covered.
TEST_F(BindingsTest, TheReplayEngineIsInitialisedAndReleasedByTheBinding) {
  root_.InstallModule("Tessaril.so");
  {
    const ReplayInitBlock block{8, GetModuleHandleA(nullptr)};
    ReplayEngineBinding missing(testing::kPrinter, &block);  // no item 31 yet
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.engine(), nullptr);
    EXPECT_EQ(missing.CreateJob(testing::kPrinter, nullptr), nullptr);
  }
  ASSERT_EQ(sorvenic::SetItem(testing::kPrinter, kItemReplayEngine, "Tessaril"), ERROR_SUCCESS);
  // Held by the test too, so that the engine handle can be asked about after
  // the binding has gone.
  HMODULE held = LoadLibraryA("Tessaril");
  ASSERT_NE(held, nullptr);
  // Fetched directly from the module, because the binding's own lookup ends with its scope.
  auto release = reinterpret_cast<ReplayReleaseProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(held, MAKEINTRESOURCEA(kOrdinalReplayRelease))));
  ASSERT_NE(release, nullptr);
  // Declared outside the scope so that the handle's value outlives the binding that released it.
  HREPLAYENGINE engine = nullptr;
  {
    const ReplayInitBlock block{8, GetModuleHandleA(nullptr)};
    ReplayEngineBinding replay(testing::kPrinter, &block);
    ASSERT_TRUE(replay.loaded());
    engine = replay.engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(DriverItemsLibraryLoaded()) << "the driver items were closed once the engine was found";
    EXPECT_EQ(replay.GetLastStatus(), 0);
    // Missing arguments: not passed on.
    EXPECT_EQ(replay.CreateJob(nullptr, nullptr), nullptr);
    EXPECT_EQ(replay.OpenJournal(nullptr, "x"), nullptr);
    EXPECT_EQ(replay.CreateDoc(nullptr, nullptr, 1, nullptr, nullptr), 0);
  }
  // The binding released the engine: its handle is no longer alive.
  EXPECT_NE(release(engine), 0u);
  // And it freed the library: once the test lets go, nothing holds it.
  FreeLibrary(held);
  // Modules are counted by reference. Had the binding kept its reference, the library would still
  // be loaded after the test's own FreeLibrary.
  EXPECT_EQ(GetModuleHandleA("Tessaril"), nullptr);
}

TEST_F(BindingsTest, ThePropertiesBindingClosesItsDriverItems) {
  PropertiesBinding properties(testing::kPrinter);
  ASSERT_TRUE(properties.loaded());
  // Checked with properties still loaded: the driver items served only to find the library's name
  // and were closed inside the constructor.
  EXPECT_FALSE(DriverItemsLibraryLoaded());
}

// Every handle of the driver-items library a binding opens is closed with
// it, also where the library stays loaded (here by the test itself).
TEST_F(BindingsTest, DriverItemsHandlesAreClosedWithTheirBinding) {
  // This reference keeps the library and its handle count in place between bindings, so a handle
  // left open would show up in the count.
  HMODULE held = LoadLibraryA("Sorvenic.DLL");
  ASSERT_NE(held, nullptr);
  auto open_handles = reinterpret_cast<long(WINAPI*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(held, MAKEINTRESOURCEA(300))));
  ASSERT_NE(open_handles, nullptr);
  // Later counts are compared with this one, so the test does not depend on starting from zero.
  const long before = open_handles();
  {
    DriverItemsBinding items(testing::kPrinter);
    ASSERT_TRUE(items.opened());
    EXPECT_EQ(open_handles(), before + 1);
  }
  EXPECT_EQ(open_handles(), before);
  // The temporary binding inside ReadDriverItem opens and closes a handle of its own; the count
  // after the next block covers this call as well.
  EXPECT_EQ(ReadDriverItem(testing::kPrinter, kItemPropertiesLibrary), "FakeQuillent");
  { PropertiesBinding properties(testing::kPrinter); }
  EXPECT_EQ(open_handles(), before);
  FreeLibrary(held);
}

}  // namespace
}  // namespace varnokel
