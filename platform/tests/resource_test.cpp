// Resources as Win32 documents them: FindResourceA by numeric and named ids
// and types, LoadResource/LockResource/SizeofResource, and LoadStringA's
// string tables. The resources come from resources/test_resources.rc,
// compiled by the project's resource compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#ifndef _WIN32
#include "resource_pack.h"
#endif

namespace {

using Bytes = std::vector<BYTE>;

// The same resources three ways: this program's own (module NULL), a
// resource-only module loaded as a data file, and the same module loaded
// normally.
enum class Source { Program, DataFile, Loaded };

// Runs its tests once per Source. For Program module_ stays null, and a null module means the
// program's own resources; the other two load the test module by its Windows path, after
// InstallModule has put it in place under the root.
class ResourceTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    if (GetParam() == Source::Program) return;
    root_.InstallModule("PlatformTestResources.so");
    const char* path = "C:\\WINDOWS\\SYSTEM32\\PlatformTestResources.DLL";
    module_ = GetParam() == Source::DataFile ? LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE)
                                             : LoadLibraryA(path);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  // module_ is also null when the load in SetUp failed, and then there is nothing to free.
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  // Goes the whole Win32 way, from finding to locking, and copies the bytes out before the
  // resource is released. A resource that is not found gives the single byte 0xEE, so the caller's
  // comparison fails and shows it.
  Bytes Load(LPCSTR name, LPCSTR type) {
    HRSRC r = FindResourceA(module_, name, type);
    if (r == nullptr) return {0xEE};
    HGLOBAL g = LoadResource(module_, r);
    const BYTE* p = static_cast<const BYTE*>(LockResource(g));
    DWORD size = SizeofResource(module_, r);
    if (p == nullptr) return {0xEE};
    Bytes out(p, p + size);
    FreeResource(g);
    return out;
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Modules, ResourceTest, ::testing::Values(Source::Program, Source::DataFile, Source::Loaded),
                         [](const auto& info) {
                           // gtest adds the returned text to the test's name, as in
                           // Modules/ResourceTest.DataOfEachKind/DataFile, so it must be unique
                           // and made of letters, digits or underscores.
                           switch (info.param) {
                             case Source::Program: return "Program";
                             case Source::DataFile: return "DataFile";
                             default: return "Loaded";
                           }
                         });

TEST_P(ResourceTest, StringsByIdWithTruncation) {
  struct Case {
    UINT id;
    int buffer;
    const char* expected;
    int length;
  };
  // String tables are stored in blocks of 16, which is why 15 and 16 are tried as neighbours. Id
  // 1101 is entry 13 of its block, since 68 * 16 = 1088, and 1100 is an empty entry beside it. The
  // returned length leaves the terminator out.
  const Case cases[] = {
      {0, 64, "zero", 4},
      {15, 64, "last of block 1", 15},
      {16, 64, "first of block 2", 16},
      {1101, 64, "Photo Paper", 11},
      {1101, 12, "Photo Paper", 11},  // exactly fits
      {1101, 6, "Photo", 5},          // cut to the buffer less one
      {1101, 1, "", 0},
      {30125, 64, "Save \"quoted\" as\tfile", 21},
      {30126, 64, "caf\xe9", 4},  // to the ANSI code page
      {1, 64, "", 0},             // in a block that exists, but empty
      {1100, 64, "", 0},
      {5000, 64, "", 0},  // no such block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " buffer " << c.buffer);
    char buf[64];
    // The filler makes a missing terminator visible, also where the result is empty and only the
    // NUL is written.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(LoadStringA(module_, c.id, buf, c.buffer), c.length);
    EXPECT_STREQ(buf, c.expected);
  }
}

TEST_P(ResourceTest, DataOfEachKind) {
  Bytes table;
  // The cast wraps at 256, so the table is 0 to 255 twice, and a reader that stops at a zero byte
  // or alters high bytes would be caught.
  for (int i = 0; i < 512; ++i) table.push_back(static_cast<BYTE>(i));
  EXPECT_EQ(Load(MAKEINTRESOURCE(1), RT_RCDATA), table);
  EXPECT_EQ(Load("#1", RT_RCDATA), table);  // "#n" is the number n
  EXPECT_EQ(Load(MAKEINTRESOURCE(2), RT_RCDATA), (Bytes{1, 0, 2, 0, 3, 4, 5, 6, 7, 8, 'a', 'b'}));
  EXPECT_EQ(Load("TILES", RT_RCDATA), (Bytes{'n', 'a', 'm', 'e', 'd', ' ', 'i', 'd'}));
  // RT_RCDATA is the number 10, so both sides name the same type. The line above has pinned the
  // content, so two failed loads could not pass here as equal.
  EXPECT_EQ(Load("tiles", MAKEINTRESOURCE(10)), Load("TILES", RT_RCDATA));  // names ignore case
  EXPECT_EQ(Load(MAKEINTRESOURCE(10100), MAKEINTRESOURCE(1002)), (Bytes{0x34, 0x12}));
  EXPECT_EQ(Load("DLGDATA", RT_DIALOG), (Bytes{1, 0, 2, 0}));
  // The text is stored without a terminator, so the size is exactly its length.
  EXPECT_EQ(Load(MAKEINTRESOURCE(3), "Samples").size(), std::strlen("custom named type"));

  // A bitmap resource is the .bmp without its file header; a custom type
  // holds the file as it is.
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/resources/tiny.bmp", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 70u);
  EXPECT_EQ(Load(MAKEINTRESOURCE(16001), MAKEINTRESOURCE(16000)), file);
  // The file header takes 14 bytes, which leaves 56 of the 70.
  EXPECT_EQ(Load(MAKEINTRESOURCE(7), RT_BITMAP), Bytes(file.begin() + 14, file.end()));

  HRSRC r = FindResourceA(module_, MAKEINTRESOURCE(7), RT_BITMAP);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(module_, r), 56u);
  const void* bits = LockResource(LoadResource(module_, r));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bits) % 4, 0u);  // readable as a BITMAPINFOHEADER
  // Finding the same resource again must give the same handle.
  EXPECT_EQ(FindResourceA(module_, MAKEINTRESOURCE(7), RT_BITMAP), r);
}

TEST_P(ResourceTest, MissingResourcesAndBadHandles) {
  struct Case {
    LPCSTR name;
    LPCSTR type;
    DWORD error;
  };
  // The error tells which part is missing. Number 1 exists as RT_RCDATA, yet under RT_BITMAP only
  // the name is unknown, because bitmap 7 shows that the type exists.
  const Case cases[] = {
      {MAKEINTRESOURCE(99), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"NOPE", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCE(1), MAKEINTRESOURCE(1001), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCE(1), "NOTYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCE(1), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Clears the error of the previous case, which could otherwise pass for this one's.
    SetLastError(0);
    EXPECT_EQ(FindResourceA(module_, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
#ifndef _WIN32
  // Real Win32 trusts the handle and reads through it.
  int not_a_resource = 0;
  HRSRC bogus = reinterpret_cast<HRSRC>(&not_a_resource);
  EXPECT_EQ(SizeofResource(module_, bogus), 0u);
  EXPECT_EQ(LoadResource(module_, bogus), nullptr);
#endif
  EXPECT_EQ(LoadResource(module_, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  char buf[4] = {'x', 'y', 'z', '\0'};
  // String 0 exists, so the -1 comes from the buffer size alone, and the buffer must stay
  // untouched.
  EXPECT_EQ(LoadStringA(module_, 0, buf, 0), -1);  // no room at all
  EXPECT_STREQ(buf, "xyz");
  SetLastError(0);
  // Not a module: no resource section to look in.
  EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x1230), MAKEINTRESOURCE(1), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

// ---- the pack and ELF readers against malformed input ----------------------
#ifndef _WIN32

namespace res = platform::resources;

// One resource goes by numbers and one by names, to cover both kinds of id. The first has three
// bytes, so the second needs padding to start on a multiple of 8.
std::vector<uint8_t> SamplePack() {
  std::vector<res::Resource> rs;
  rs.push_back({res::ResourceId::Number(10), res::ResourceId::Number(1), {1, 2, 3}});
  rs.push_back({res::ResourceId::Name("custom"), res::ResourceId::Name("thing"), {4, 5}});
  return res::WritePack(rs);
}

// Overwrites four bytes, lowest first, the byte order of the pack and of the ELF fields changed
// below. The assertion leaves only this function, so an offset out of range fails the test without
// writing.
void Put32(std::vector<uint8_t>* p, size_t at, uint32_t v) {
  ASSERT_LE(at + 4, p->size());
  for (size_t i = 0; i < 4; ++i) p->at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ResourcePack, RoundTrip) {
  res::Pack pack;
  std::string error;
  ASSERT_TRUE(res::ParsePack(SamplePack(), &pack, &error)) << error;
  ASSERT_EQ(pack.entries.size(), 2u);
  // Names come back in capitals, which lets a lookup ignore case.
  EXPECT_EQ(pack.entries[1].type.name, "CUSTOM");
  EXPECT_EQ(pack.entries[1].name.name, "THING");
  EXPECT_EQ(pack.entries[1].size, 2u);
  EXPECT_EQ(pack.entries[1].offset % 8, 0u);
  EXPECT_EQ(pack.bytes[pack.entries[1].offset], 4);
}

TEST(ResourcePack, MalformedPacksAreRefused) {
  const std::vector<uint8_t> good = SamplePack();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Each change is made to a fresh copy of the good pack, so a case differs from it only in the
  // damage it names.
  auto with = [&](const char* what, auto change) {
    std::vector<uint8_t> b = good;
    change(&b);
    cases.push_back({what, b});
  };
  with("bad magic", [](auto* b) { (*b)[0] = 'X'; });
  with("version 2", [](auto* b) { Put32(b, 8, 2); });
  // At 16 bytes an entry this count gives a table size that no longer fits in 32 bits.
  with("huge count", [](auto* b) { Put32(b, 12, 0xFFFFFFFF); });
  with("pool past the end", [](auto* b) { Put32(b, 16, 0x7FFFFFFF); });
  with("type id 0", [](auto* b) { Put32(b, 20, 0); });
  with("id above 65535", [](auto* b) { Put32(b, 24, 0x10000); });
  // Offset 36 is the type of the second entry: entries start at 20 and take 16 bytes. The top bit
  // marks the rest of the field as an offset into the names.
  with("name offset past the pool", [](auto* b) { Put32(b, 36, 0x80000000u | 999); });
  with("data past the end", [](auto* b) { Put32(b, 28, 0xFFFFFFF0u); });
  with("size past the end", [](auto* b) { Put32(b, 32, 0x7FFFFFFF); });
  with("name without NUL", [&](auto* b) {
    Put32(b, 16, 3);  // the pool now ends inside "CUSTOM"
  });
  // Cuts the pack at each length from 0 to one byte short, so no shortened pack may be accepted.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    if (n < good.size()) cases.push_back({"truncated", cut});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.bytes.size() << " bytes)");
    res::Pack pack;
    std::string error;
    EXPECT_FALSE(res::ParsePack(c.bytes, &pack, &error));
    EXPECT_NE(error.find("resource pack"), std::string::npos);
  }
}

TEST(ResourcePack, ElfReaderSurvivesDamagedFiles) {
  // This program's own file, which carries a pack, cut and damaged.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Also guarantees that the cuts and the header offsets used below lie inside the file.
  ASSERT_GT(exe.size(), 4096u);
  platform::testing::ScopedWindowsRoot root;
  const std::string path = root.host_root() + "/damaged.so";
  auto check = [&](const std::vector<uint8_t>& bytes, const char* what) {
    SCOPED_TRACE(what);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<uint8_t> section;
    // Starts as true, so a failing read has to clear it. Damage need not make the read fail, as
    // some cuts may miss what it looks at; but when it does fail, there must be a message.
    bool found = true;
    std::string error;
    bool ok = res::ReadElfSection(path, res::kSectionName, &section, &found, &error);
    if (!ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_FALSE(found);
    }
  };
  std::vector<uint8_t> whole = exe;
  {
    std::vector<uint8_t> section;
    bool found = false;
    std::string error;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
    // The undamaged file must work first, or the failures below would prove nothing.
    ASSERT_TRUE(res::ReadElfSection(path, res::kSectionName, &section, &found, &error)) << error;
    EXPECT_TRUE(found);
  }
  // The small sizes end before the magic, inside it, inside the 64-byte ELF header and right after
  // it.
  for (size_t n : {size_t{0}, size_t{3}, size_t{0x33}, size_t{0x40}, size_t{200}, exe.size() / 2, exe.size() - 1}) {
    check(std::vector<uint8_t>(exe.begin(), exe.begin() + static_cast<long>(n)), "truncated");
  }
  std::vector<uint8_t> bad = exe;
  Put32(&bad, 0x28, 0xFFFFFF00u);  // section headers far past the end
  check(bad, "section table offset");
  bad = exe;
  // The two bytes make the little-endian index 0x7FFF.
  bad[0x3E] = 0xFF;  // section-name table index out of range
  bad[0x3F] = 0x7F;
  check(bad, "name table index");
  bad = exe;
  bad[5] = 2;  // big-endian
  check(bad, "byte order");
  check(std::vector<uint8_t>(100, 'x'), "not ELF");
}
#endif  // _WIN32

}  // namespace
