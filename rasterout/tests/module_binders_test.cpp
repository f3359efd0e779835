// The binders over built modules: the path rule, every ordinal required,
// nothing left loaded after a failure, the resource lookup order.
#include <gtest/gtest.h>

#include <string>

#include "module_binders.h"
#include "platform/testing.h"
#include "raster_failure.h"

namespace brostain {
namespace {

#ifdef _WIN32
constexpr const char* kSuffix = ".dll";
#else
constexpr const char* kSuffix = ".so";
#endif

class Binders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* m : {"TestEngineAll", "TestEngineNo501", "TestEngineNo509", "TestColourAll", "TestColourNo6",
                          "TestTablesA", "TestTablesB", "TestTablesC"}) {
      root_.InstallModule(std::string(m) + kSuffix);
    }
  }
  // Whether the module is loaded in the process now.
  static bool Loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

  platform::testing::ScopedWindowsRoot root_;
};

std::string FailureOf(void (*make)()) {
  try {
    make();
  } catch (const RasterFailure& e) {
    return e.what();
  }
  return "";
}

TEST_F(Binders, PathRule) {
  char system[261];
  ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
  char path[261];
  ASSERT_TRUE(ModuleSet::ModulePath("m.dll", path));
  EXPECT_EQ(std::string(path), std::string(system) + "\\m.dll");
  ASSERT_TRUE(ModuleSet::ModulePath("D:\\x\\m.dll", path));
  EXPECT_STREQ(path, "D:\\x\\m.dll");
  // No extension is added: the name goes to the loader as it is.
  ASSERT_TRUE(ModuleSet::ModulePath("OV650RE", path));
  EXPECT_EQ(std::string(path), std::string(system) + "\\OV650RE");
  // A name that does not fit the path is refused, not cut.
  const std::string long_name(250, 'n');
  EXPECT_FALSE(ModuleSet::ModulePath(long_name.c_str(), path));
  EXPECT_FALSE(ModuleSet::ModulePath(nullptr, path));
}

TEST_F(Binders, BareAndDriveQualifiedNamesLoad) {
  EngineBinding bare("TestEngineAll");
  EXPECT_NE(bare.Module(1), nullptr);
  EXPECT_NE(bare.open, nullptr);
  char system[261];
  ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
  const std::string qualified = std::string(system) + "\\TestColourAll.DLL";
  ColourBinding full(qualified.c_str());
  EXPECT_NE(full.cm_new, nullptr);
  EXPECT_NE(full.halftone_delete, nullptr);
  EXPECT_EQ(full.Module(2), nullptr);
  EXPECT_EQ(full.Module(0), nullptr);
}

TEST_F(Binders, OneMissingOrdinalMakesTheModuleUnusable) {
  const struct {
    const char* module;
    void (*make)();
  } cases[] = {
      {"TestEngineNo509", [] { EngineBinding b("TestEngineNo509"); }},
      {"TestEngineNo501", [] { EngineBinding b("TestEngineNo501"); }},
      {"TestColourNo6", [] { ColourBinding b("TestColourNo6"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(FailureOf(c.make), "GetProcAddress Exception");
    EXPECT_FALSE(Loaded(c.module)) << "the module stayed loaded";
  }
}

TEST_F(Binders, MissingModules) {
  EXPECT_EQ(FailureOf([] { EngineBinding b("NoSuchEngine"); }), "LoadLibrary Exception");
  EXPECT_EQ(FailureOf([] { ColourBinding b(nullptr); }), "LoadLibrary Exception");
  // The second name fails: the first is freed again.
  EXPECT_EQ(FailureOf([] {
              const char* names[] = {"TestTablesA", "NoSuchTables", "TestTablesB"};
              ResourceModules r(names, 3);
            }),
            "LoadLibrary Exception");
  EXPECT_FALSE(Loaded("TestTablesA"));
  EXPECT_FALSE(Loaded("TestTablesB"));
  EXPECT_EQ(FailureOf([] { ResourceModules r(nullptr, 2); }), "Illegal Parameter Exception");
}

TEST_F(Binders, ResourcesComeFromTheFirstModuleThatHasThem) {
  const char* names[] = {"TestTablesA", "TestTablesB", "TestTablesC"};
  ResourceModules r(names, 3);
  EXPECT_EQ(r.count(), 3);
  EXPECT_EQ(r.Module(4), nullptr);
  const struct {
    int id, type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {10002, 3000, {1, 0, 2, 0, 3, 0}},  // only in A
      {10004, 3000, {0x0B, 0x0B}},        // in B and C: B's
      {10005, 3000, {5, 0}},              // only in C
      {2001, 2000, {2, 0, 1, 0, 2, 0}},   // by type as well as id
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const ResourceBytes b = r.Find(c.id, c.type);
    ASSERT_TRUE(b);
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.size), c.bytes);
    r.Release(b);
  }
  EXPECT_FALSE(r.Find(2001, 3000));
  EXPECT_FALSE(r.Find(10099, 3000));
}

TEST_F(Binders, AnEmptyListFindsNothing) {
  ResourceModules r(nullptr, 0);
  EXPECT_EQ(r.count(), 0);
  EXPECT_FALSE(r.Find(10002, 3000));
}

}  // namespace
}  // namespace brostain
