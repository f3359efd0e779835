// Loading the other libraries by file name and binding them by ordinal; the
// driver items, set-up records, library set, placements, data library and
// progress callback built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "data_library.h"
#include "driver_items.h"
#include "engine_fixture.h"
#include "library_set.h"
#include "output_port.h"
#include "placement_list.h"
#include "progress_binding.h"
#include "property_binder.h"
#include "raster_binder.h"
#include "replay_exception.h"
#include "setup_record_holder.h"
#include "sorvenic_store.h"
#include "status.h"
#include "system_path.h"

namespace tessaril::testing {
namespace {

namespace RX = ReplayException;

// Any non-null handle serves the stand-in as print properties.
HGLOBAL Properties() {
  // Static storage keeps this address valid and the same for the whole run, so nothing has to
  // release the handle.
  static int block = 0;
  return &block;
}

// Checks both ways a failure is reported: the type of the exception and the status left on the
// thread. E is named by the caller and F is deduced. EXPECT_THROW also accepts a type derived from
// E.
template <class E, class F>
void ExpectThrowsWithStatus(F&& f, ReplayStatus status) {
  // Without this reset, a status left by an earlier call could pass for the one f should set.
  SetThreadStatus(kStatusOk);
  EXPECT_THROW(f(), E);
  EXPECT_EQ(GetThreadStatus(), status);
  // The expected failure must not stay behind as the status seen by the rest of the test.
  SetThreadStatus(kStatusOk);
}

using Binding = EngineFixture;

// A printer that is not known fails in the constructor; an item the printer lacks fails only when
// it is asked for, through GetString and GetList alike.
TEST_F(Binding, DriverItemsFailuresAreDovError) {
  ExpectThrowsWithStatus<RX::DovError>([] { DriverItems items("Unknown printer"); }, kStatusFailed);
  DriverItems items(kPrinter);
  EXPECT_STREQ(items.GetString(kItemPropertiesLibrary), "TestQuillent");
  ExpectThrowsWithStatus<RX::DovError>([&] { items.GetString(kItemModelInfoBase); }, kStatusFailed);
  int count = -1;
  ExpectThrowsWithStatus<RX::DovError>([&] { items.GetList(kItemModelInfoBase, count); }, kStatusFailed);
}

TEST_F(Binding, PropertiesLibraryLoadsAtFirstUseAndFreesWithTheBinder) {
  DriverItems items(kPrinter);
  {
    // The inner scope destroys the binder before the free count is read below, while the driver
    // items it was built from are still alive.
    PropertyLibraryBinder binder(items);
    EXPECT_EQ(state_.quillent.counts.loads, 0);
    state_.quillent.raster_choice = 1;
    EXPECT_EQ(binder.GetIntOption(Properties(), kOptionRasterLibrary), 1);
    EXPECT_EQ(state_.quillent.counts.loads, 1);
    // Asking a second time must give the same answer through the library already loaded, so the
    // load count stays at 1.
    EXPECT_EQ(binder.GetIntOption(Properties(), kOptionRasterLibrary), 1);
    EXPECT_EQ(state_.quillent.counts.loads, 1) << "loaded once";
    EXPECT_STREQ(state_.quillent.counts.last_loaded, "TestQuillent");
  }
  EXPECT_EQ(state_.quillent.counts.frees, 1);
}

// One way for binding to fail: the module name written to the driver item, and the status and load
// count it must lead to.
struct LoadCase {
  const char* name;
  std::string module;  // driver item 19
  ReplayStatus status;
  // Also the number of unloads expected. It is 1 only where the library itself loads and a later
  // step of binding fails.
  int loads;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class BindingFailures : public EngineFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BindingFailures, LeaveNothingLoaded) {
  const LoadCase& c = GetParam();
  // The item is changed before DriverItems is built, so the binder meets the bad name at its first
  // use.
  sorvenic::SetItem(kPrinter, kItemPropertiesLibrary, c.module);
  DriverItems items(kPrinter);
  PropertyLibraryBinder binder(items);
  SetThreadStatus(kStatusOk);
  int32_t value = 0;
  // The exception type is left open because the rows fail at different steps; the status on the
  // next line tells them apart.
  EXPECT_ANY_THROW(binder.GetOption(Properties(), kOptionRasterLibrary, 1, &value, 4));
  EXPECT_EQ(GetThreadStatus(), c.status);
  EXPECT_FALSE(binder.loaded());
  EXPECT_EQ(state_.quillent.counts.loads, c.loads);
  // The binder is still alive here, so the unload must come from the failed call and not from the
  // destructor.
  EXPECT_EQ(state_.quillent.counts.frees, c.loads) << "a library that was loaded is unloaded again";
  // The raster-library choice of option 28 only absorbs the library's own
  // refusals, not a library that cannot be bound.
  EXPECT_ANY_THROW(binder.RasterLibraryChoice(Properties()));
  SetThreadStatus(kStatusOk);
}

// The 300-character name is longer than MAX_PATH (260) by itself, so no path can be built from it,
// and it ends with the same status as a module that is not installed. The case names become part
// of the test names, so they hold only letters.
INSTANTIATE_TEST_SUITE_P(Table, BindingFailures,
                         ::testing::Values(LoadCase{"MissingModule", "NotInstalled", kStatusInvalidHandle, 0},
                                           LoadCase{"MissingOrdinal", "TestQuillentNo201", kStatusFailed, 1},
                                           LoadCase{"NameTooLongForThePath", std::string(300, 'Q'),
                                                    kStatusInvalidHandle, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Module names come from the printer's driver items. One that is not a plain
// file name would load a library from outside the system directory: it is
// refused as a library that cannot be loaded, and nothing is loaded. Each
// name below reaches the installed stand-in if it were taken as a path.
TEST_F(Binding, ModuleNamesThatAreNotPlainFileNamesAreRefused) {
  char dir[MAX_PATH];
  const UINT used = GetSystemDirectoryA(dir, MAX_PATH);
  ASSERT_GT(used, 0u);
  std::string system(dir, used);
  // A trailing separator would be doubled by the names put together below, and would leave the
  // last component empty.
  if (system.back() == '\\') system.pop_back();
  // For C:\WINDOWS\system32 this is "system32", so "..\system32\TestQuillent" climbs out of the
  // directory and comes back to it.
  const std::string last = system.substr(system.find_last_of('\\') + 1);
  const std::string names[] = {
      system + "\\TestQuillent",                 // a drive and a full path
      "..\\" + last + "\\TestQuillent",          // up and back down again
      "../" + last + "/TestQuillent",             // the other separator
      ".\\TestQuillent",                         // a separator alone
      system.substr(0, 2) + "TestQuillent",      // a drive, relative to its current directory
      "..",
      "",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    sorvenic::SetItem(kPrinter, kItemPropertiesLibrary, name);
    DriverItems items(kPrinter);
    PropertyLibraryBinder binder(items);
    int32_t value = 0;
    ExpectThrowsWithStatus<RX::InvalidHandle>(
        [&] { binder.GetOption(Properties(), kOptionRasterLibrary, 1, &value, 4); }, kStatusInvalidHandle);
    EXPECT_FALSE(binder.loaded());
    EXPECT_EQ(state_.quillent.counts.loads, 0);
    // The path builder refuses the name too when called directly, so the refusal does not depend
    // on the binder.
    char path[MAX_PATH];
    EXPECT_FALSE(SystemModulePath(name.c_str(), path));
  }
  // The data library is read as a file: the same names give no module.
  for (const std::string& name : {system + "\\TestDataLibrary", "..\\" + last + "\\TestDataLibrary"}) {
    SCOPED_TRACE(name);
    sorvenic::SetItem(kPrinter, kItemPhotoData, name);
    DriverItems items(kPrinter);
    // An unusable name for the data library is answered with null, where the binder above throws.
    EXPECT_EQ(LoadDataLibrary(items), nullptr);
  }
  // The plain name loads.
  sorvenic::SetItem(kPrinter, kItemPropertiesLibrary, "TestQuillent");
  DriverItems items(kPrinter);
  PropertyLibraryBinder binder(items);
  int32_t value = 0;
  // The counterpart to the refusals: the same library loads by its plain name, so it was the form
  // of the names that was refused, not a missing module.
  EXPECT_NO_THROW(binder.GetOption(Properties(), kOptionRasterLibrary, 1, &value, 4));
  EXPECT_TRUE(binder.loaded());
}

// This test does not use EngineFixture, so it holds its own ScopedWindowsRoot until it ends.
TEST(SystemPath, FitsExactlyIntoMaxPathAndNoFurther) {
  platform::testing::ScopedWindowsRoot root;
  char dir[MAX_PATH];
  const UINT used = GetSystemDirectoryA(dir, MAX_PATH);
  ASSERT_GT(used, 0u);
  const bool backslash = dir[used - 1] == '\\';
  // The longest name that still fits. With a 19-character directory and no trailing backslash it
  // is 260 - 19 - 1 - 4 - 1 = 235, and the path is then 19 + 1 + 235 + 4 = 259 characters plus the
  // NUL.
  const size_t room = MAX_PATH - used - (backslash ? 0 : 1) - 4 - 1;  // ".DLL" and the NUL
  char path[MAX_PATH];
  ASSERT_TRUE(SystemModulePath(std::string(room, 'n').c_str(), path));
  EXPECT_EQ(std::strlen(path), size_t{MAX_PATH - 1});
  EXPECT_EQ(std::string(path).substr(std::strlen(path) - 4), ".DLL");
  // The separator is at index used when it had to be added, and at used - 1 when the directory
  // already ended in one.
  EXPECT_EQ(path[used - (backslash ? 1 : 0)], '\\');
  EXPECT_FALSE(SystemModulePath(std::string(room + 1, 'n').c_str(), path));
}

// What the properties library answers for option 28, whether that query fails, and the raster
// library that must be loaded as a result.
struct ChoiceCase {
  const char* name;
  int32_t option28;
  bool fail;
  const char* loaded;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class RasterLibraryChoice : public EngineFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(RasterLibraryChoice, Option28PicksTheDriverItem) {
  const ChoiceCase& c = GetParam();
  // Both answers are in place before the binders exist, so it does not matter to the test when the
  // option is read.
  state_.quillent.raster_choice = c.option28;
  state_.quillent.fail_raster_choice = c.fail;
  DriverItems items(kPrinter);
  PropertyLibraryBinder properties(items);
  RasterLibraryBinder binder(items, Properties(), properties);
  binder.Load();
  EXPECT_STREQ(state_.brostain.counts.last_loaded, c.loaded);
  EXPECT_EQ(state_.brostain.counts.loads, 1);
}

// Only an answer of 1 picks the alternative library. The Unreadable row would answer 1 as well,
// but its query fails, so the default is loaded; a value such as 7 also falls back to the default.
INSTANTIATE_TEST_SUITE_P(Table, RasterLibraryChoice,
                         ::testing::Values(ChoiceCase{"Zero", 0, false, "TestBrostain"},
                                           ChoiceCase{"One", 1, false, "TestBrostainAlt"},
                                           ChoiceCase{"Unreadable", 1, true, "TestBrostain"},
                                           ChoiceCase{"OtherValue", 7, false, "TestBrostain"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Binding, RasterLibraryCallsFailWithTolkaError) {
  DriverItems items(kPrinter);
  PropertyLibraryBinder properties(items);
  RasterLibraryBinder binder(items, Properties(), properties);
  void* job = nullptr;
  RECT rect{0, 0, 1, 1};
  BandPlane plane{4, nullptr};
  const PageEndRecord abort{kPageEndVersion, 1};
  // The lambdas capture by reference, so one table serves each result code set in the loop below,
  // and each call sees the current value of job.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"InitJob", [&] { binder.InitJob(&job, nullptr, nullptr); }},
      {"ResetJob", [&] { binder.ResetJob(&job, nullptr, nullptr); }},
      {"InitPage", [&] { binder.InitPage(job, nullptr); }},
      {"BandOut", [&] { binder.BandOut(job, &rect, &plane, nullptr, &rect); }},
      {"TerminatePageEx", [&] { binder.TerminatePageEx(job, &abort); }},
      {"DestroyJob", [&] { binder.DestroyJob(job); }},
  };
  // The positive 1 is here beside the negative codes because a failure must not be recognised by
  // its sign alone.
  for (int result : {-10, -15, 1}) {
    state_.brostain.result = result;
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(result));
      ExpectThrowsWithStatus<RX::TolkaError>(call, kStatusFailed);
    }
  }
  const uint32_t abort_flag = state_.brostain.last_end.abort;  // packed: read by value
  EXPECT_EQ(abort_flag, 1u);
  // One call for each of the three results: BandOut did reach the library each time, and the
  // exception came from its answer.
  EXPECT_EQ(state_.brostain.band_out_calls, 3);
}

// Which step of making the record fails, and how many fill and destroy calls the library must have
// seen by the end.
struct HolderCase {
  const char* name;
  bool fail_create, fail_get;
  int gets, destroys;  // after the holder is gone
};

void PrintTo(const HolderCase& c, std::ostream* os) { *os << c.name; }

class SetupRecords : public EngineFixture, public ::testing::WithParamInterface<HolderCase> {};

// C++ runs no destructor for an object whose constructor throws. When filling fails, the record
// already made must therefore be destroyed on the way out of the constructor, or it would leak.
TEST_P(SetupRecords, AreDestroyedExactlyOnce) {
  const HolderCase& c = GetParam();
  state_.quillent.fail_create = c.fail_create;
  state_.quillent.fail_get = c.fail_get;
  DriverItems items(kPrinter);
  PropertyLibraryBinder binder(items);
  const bool fails = c.fail_create || c.fail_get;
  if (fails) {
    ExpectThrowsWithStatus<RX::DocPropError>([&] { SetupRecordHolder holder(Properties(), &binder, kJobRecordKind); },
                                             kStatusFailed);
  } else {
    // The holder lives only in this block, so its destructor has run before the counts below are
    // compared.
    SetupRecordHolder holder(Properties(), &binder, kJobRecordKind);
    EXPECT_NE(holder.record(), nullptr);
    EXPECT_EQ(state_.quillent.destroy_calls, 0) << "alive until the call is made";
  }
  EXPECT_EQ(state_.quillent.create_calls, 1);
  EXPECT_EQ(state_.quillent.get_calls, c.gets);
  EXPECT_EQ(state_.quillent.destroy_calls, c.destroys);
  EXPECT_EQ(state_.quillent.last_struct_kind, kJobRecordKind);
}

// When making the record fails there is nothing to fill or destroy, so both counts are 0. When
// filling fails, the record exists and is still destroyed once.
INSTANTIATE_TEST_SUITE_P(Table, SetupRecords,
                         ::testing::Values(HolderCase{"Filled", false, false, 1, 1},
                                           HolderCase{"FillFails", false, true, 1, 1},
                                           HolderCase{"MakeFails", true, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Binding, SetupRecordNeedsPropertiesAndBinder) {
  DriverItems items(kPrinter);
  PropertyLibraryBinder binder(items);
  ExpectThrowsWithStatus<RX::InvalidArg>([&] { SetupRecordHolder h(nullptr, &binder, kPageRecordKind); },
                                         kStatusInvalidArg);
  ExpectThrowsWithStatus<RX::InvalidArg>([&] { SetupRecordHolder h(Properties(), nullptr, kPageRecordKind); },
                                         kStatusInvalidArg);
  // Both null arguments are refused before the library is asked to make a record.
  EXPECT_EQ(state_.quillent.create_calls, 0);
}

// Collects the output in memory. Using the length keeps NUL bytes, and successive writes are
// joined in order.
class RecordingPort : public OutputPort {
 public:
  void Write(const void* buffer, uint32_t length) override {
    written.append(static_cast<const char*>(buffer), length);
  }
  std::string written;
};

TEST_F(Binding, LibrarySetCarriesItemsCopiesAndTheCallback) {
  DriverItems items(kPrinter);
  RecordingPort port;
  LibrarySet set(&items, &port);
  const ::LibrarySet* r = set.record();
  EXPECT_STREQ(r->colour_library, "MORDAVIN");
  // EXPECT_EQ compares the addresses here, not the text. The record points into the driver items'
  // own storage, so the items must outlive the set.
  EXPECT_EQ(r->colour_library, items.GetString(kItemColourLibrary)) << "items 22 and 23 stay the driver items'";
  EXPECT_STREQ(r->raster_engine, "RASTERENG");
  ASSERT_EQ(r->resource_count, 2);
  ASSERT_NE(r->resource_modules, nullptr);
  EXPECT_STREQ(r->resource_modules[0], "RESA");
  EXPECT_STREQ(r->resource_modules[1], "RESB");
  int count = 0;
  EXPECT_NE(r->resource_modules[0], items.GetList(kItemResourceModules, count)) << "the names are copies";
  EXPECT_EQ(r->spool_out, &ReplaySpoolOutCallback);
  // The callback is a plain function, so the port's address travels as its context.
  EXPECT_EQ(r->spool_out_context, &port);

  // The raster-output library writes through it into the port.
  state_.brostain.send = "\x1b@job start";
  PropertyLibraryBinder properties(items);
  RasterLibraryBinder binder(items, Properties(), properties);
  void* job = nullptr;
  binder.InitJob(&job, nullptr, r);
  EXPECT_NE(job, nullptr);
  EXPECT_EQ(state_.brostain.callback_result, 1);
  EXPECT_EQ(port.written, "\x1b@job start");
  EXPECT_EQ(state_.brostain.resource_count, 2);
  EXPECT_STREQ(state_.brostain.resources[1], "RESB");
}

// A list that is present but empty is valid and gives a null array with count 0. A list item that
// is missing altogether makes the constructor throw, as the next test shows.
TEST_F(Binding, LibrarySetWithAnEmptyListHasNoArray) {
  sorvenic::SetList(kPrinter, kItemResourceModules, {});
  DriverItems items(kPrinter);
  RecordingPort port;
  LibrarySet set(&items, &port);
  EXPECT_EQ(set.record()->resource_modules, nullptr);
  EXPECT_EQ(set.record()->resource_count, 0);
}

TEST_F(Binding, LibrarySetFailures) {
  RecordingPort port;
  {
    DriverItems items(kPrinter);
    ExpectThrowsWithStatus<RX::InvalidArg>([&] { LibrarySet set(nullptr, &port); }, kStatusInvalidArg);
    ExpectThrowsWithStatus<RX::InvalidArg>([&] { LibrarySet set(&items, nullptr); }, kStatusInvalidArg);
  }
  for (int id : {kItemColourLibrary, kItemRasterEngine, kItemResourceModules}) {
    SCOPED_TRACE(id);
    // Restores the full set of items in each pass, so exactly one is missing. Otherwise the
    // removals would add up, and a later pass could throw because of an earlier item.
    WriteDriverItems();
    sorvenic::RemoveItem(kPrinter, id);
    DriverItems items(kPrinter);
    ExpectThrowsWithStatus<RX::DovError>([&] { LibrarySet set(&items, &port); }, kStatusFailed);
  }
}

struct PlacementCase {
  const char* name;
  int32_t count;
  int32_t kind_answer;
  bool fail_capability;
  bool fail_count;
  size_t entries;  // 0: OutOfRange
  int kind;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Placements : public EngineFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placements, CountKindAndEntries) {
  const PlacementCase& c = GetParam();
  state_.quillent.placement_count = c.count;
  state_.quillent.placement_kind = c.kind_answer;
  state_.quillent.fail_capability = c.fail_capability;
  state_.quillent.fail_placement_count = c.fail_count;
  DriverItems items(kPrinter);
  PropertyLibraryBinder binder(items);
  // Tested before entries, because the unreadable count also has entries 0 but must raise
  // DocPropError instead of OutOfRange.
  if (c.fail_count) {
    ExpectThrowsWithStatus<RX::DocPropError>([&] { PlacementList list(Properties(), binder); }, kStatusFailed);
    return;
  }
  if (c.entries == 0) {
    ExpectThrowsWithStatus<RX::OutOfRange>([&] { PlacementList list(Properties(), binder); }, kStatusFailed);
    return;
  }
  PlacementList list(Properties(), binder);
  // An entry of kind 1 has 21 words of 4 bytes (84), numbered 0 to 20. Kind 2 has 61 words (244),
  // and its guide marks start at word 21, just past the end of the shorter entry.
  const size_t size = c.kind == 2 ? 244 : 84;
  EXPECT_EQ(list.count(), c.entries);
  EXPECT_EQ(list.kind(), c.kind);
  EXPECT_EQ(state_.quillent.last_kind, c.kind);
  EXPECT_EQ(state_.quillent.last_size, static_cast<int>(c.entries * size));
  // The stand-in fills word k of entry i with i * 1000 + k.
  const size_t last = c.entries - 1;
  // Reading the last entry checks the distance between entries. In the Kind1 row, last is 2 and
  // base is 2000, so Origin must give 2001; a wrong entry size would land on other words.
  const int32_t base = static_cast<int32_t>(last) * 1000;
  EXPECT_EQ(list.Origin(last)->x, base + 1);
  EXPECT_EQ(list.Clip(last)->left, base + 3);
  EXPECT_EQ(list.Clip(last)->bottom, base + 6);
  EXPECT_EQ(list.Frame(last)->left, base + 7);
  EXPECT_EQ(list.EdgeFlags(last)[0], base + 11);
  EXPECT_EQ(list.Watermark(last)->left, base + 15);
  EXPECT_EQ(list.PageSize(last)->cx, base + 19);
  EXPECT_EQ(list.PageSize(last)->cy, base + 20);
  if (c.kind == 2) {
    ASSERT_NE(list.GuideMarks(last), nullptr);
    EXPECT_EQ(list.GuideMarks(last)[0], base + 21);
  } else {
    EXPECT_EQ(list.GuideMarks(last), nullptr);
  }
  // The index equal to the count is the first one out of range.
  ExpectThrowsWithStatus<RX::OutOfRange>([&] { list.Clip(c.entries); }, kStatusFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Placements,
    ::testing::Values(PlacementCase{"Kind1", 3, 1, false, false, 3, 1},
                      PlacementCase{"Kind2", 2, 2, false, false, 2, 2},
                      PlacementCase{"KindAbove2CountsAs2", 1, 5, false, false, 1, 2},
                      PlacementCase{"UnansweredKindIs1", 2, 2, true, false, 2, 1},
                      PlacementCase{"NegativeCountIsItsSize", -4, 1, false, false, 4, 1},
                      PlacementCase{"EmptyList", 0, 1, false, false, 0, 0},
                      PlacementCase{"KindZero", 2, 0, false, false, 0, 0},
                      PlacementCase{"NegativeKind", 2, -1, false, false, 0, 0},
                      PlacementCase{"CountTooLargeForTheSizeWord", 0x7FFFFFFF, 2, false, false, 0, 0},
                      PlacementCase{"CountUnreadable", 1, 1, false, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Binding, DataLibraryLoadsAsDataOnly) {
  DriverItems items(kPrinter);
  HMODULE data = LoadDataLibrary(items);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(state_.data_library.loads, 0) << "none of its code runs";
  // The caller owns the returned module handle and has to free it.
  FreeLibrary(data);
  sorvenic::SetItem(kPrinter, kItemPhotoData, "NotInstalled");
  DriverItems missing(kPrinter);
  // A module that is not installed gives null, so the caller can go on without it; a missing
  // driver item, tested next, is an error.
  EXPECT_EQ(LoadDataLibrary(missing), nullptr);
  sorvenic::RemoveItem(kPrinter, kItemPhotoData);
  DriverItems without(kPrinter);
  ExpectThrowsWithStatus<RX::DovError>([&] { LoadDataLibrary(without); }, kStatusFailed);
}

TEST_F(Binding, ProgressReportsReachTheCallerAndARefusalIsZulError) {
  int context = 0;
  ProgressBinding progress(host_, &context);
  // The three arguments are the sheet pair, the band pair and the byte count. Distinct values in
  // each pair show that they arrive in order.
  progress.Report({0, 1}, {2, 5}, 1234);
  EXPECT_EQ(state_.progress.calls, 1);
  EXPECT_EQ(state_.progress.context, &context);
  EXPECT_EQ(state_.progress.sheet[1], 1);
  EXPECT_EQ(state_.progress.band[0], 2);
  EXPECT_EQ(state_.progress.band[1], 5);
  EXPECT_EQ(state_.progress.bytes, 1234);
  // A result of 0 from the callback is its refusal, which Report turns into an exception.
  state_.progress.result = 0;
  ExpectThrowsWithStatus<RX::ZulError>([&] { progress.Report({1, 1}, {0, 5}, 0); }, kStatusFailed);
  ProgressBinding no_context(host_, nullptr);
  // The callback accepts again, so the next failure can only come from the null context.
  state_.progress.result = 1;
  ExpectThrowsWithStatus<RX::ZulError>([&] { no_context.Report({0, 1}, {0, 1}, 0); }, kStatusFailed);
  // This library loads but does not offer what the progress binding needs, so the constructor must
  // fail although the handle is valid.
  HMODULE other = LoadLibraryA("TESTBROSTAIN.DLL");
  ExpectThrowsWithStatus<RX::InvalidPtr>([&] { ProgressBinding p(other, &context); }, kStatusFailed);
  FreeLibrary(other);
}

}  // namespace
}  // namespace tessaril::testing
