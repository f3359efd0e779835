// Chunked registry values and the blob source.
#include <gtest/gtest.h>

#include "blob_source.h"
#include "fixture.h"
#include "installer.h"
#include "printer_data.h"
#include "sorvenic.h"
#include "sorvenic_store.h"

namespace quillent::testing {
namespace {

// Gives the tests direct registry access beside the chunked reader and writer, so a test can check
// how a value is stored or spoil one chunk. The helpers are public because the lambdas in
// MalformedChunksEndTheRead call them through a ChunkedValues pointer, which protected access
// would not allow.
class ChunkedValues : public DeviceDataTest {
 public:
  // The caller owns the returned key and must close it. A failed open is reported with EXPECT,
  // since gtest's ASSERT macros cannot be used in a function that returns a value.
  HKEY OpenData() {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, modeldata::PrinterDriverDataKey(kPrinter).c_str(), 0, KEY_ALL_ACCESS,
                            &key),
              ERROR_SUCCESS);
    return key;
  }
  DWORD ValueSize(const char* name) {
    HKEY key = OpenData();
    DWORD size = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    // The sentinel keeps a missing value apart from one that exists with size 0, such as the empty
    // last chunk of an exact multiple.
    return rc == ERROR_SUCCESS ? size : 0xFFFFFFFFu;
  }
  void SetRaw(const char* name, const Bytes& data) {
    HKEY key = OpenData();
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void Delete(const char* name) {
    HKEY key = OpenData();
    ASSERT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static Bytes Pattern(size_t n) {
    Bytes b(n);
    // The i / 251 term keeps the bytes from repeating every 256, so data from a wrong offset shows
    // up: byte 0 is 0, but byte 256 is 1792 + 1, which truncates to 1.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
  }
  Bytes ReadBack(const char* name) {
    // The first call, with a null buffer, only asks for the size; the second may return less, and
    // the resize makes a short read visible to the caller.
    const size_t size = ReadChunkedValue(kPrinter, name, nullptr, 0);
    Bytes out(size);
    out.resize(ReadChunkedValue(kPrinter, name, out.data(), out.size()));
    return out;
  }
};

TEST_F(ChunkedValues, ABlobOf40000BytesIsThreeChunks) {
  const Bytes blob = Pattern(40000);
  ASSERT_EQ(WriteChunkedValue(kPrinter, "CFG_DATA", blob.data(), blob.size()), ERROR_SUCCESS);
  HKEY key = OpenData();
  uint8_t num[4] = {};
  DWORD size = 4;
  ASSERT_EQ(RegQueryValueExA(key, "CFG_DATANUM", nullptr, nullptr, num, &size), ERROR_SUCCESS);
  RegCloseKey(key);
  // The count is little-endian and holds the index of the last chunk, not the number of chunks: 2
  // here means CFG_DATA, CFG_DATA2 and CFG_DATA3, with 16300 + 16300 + 7400 = 40000 bytes.
  EXPECT_EQ(num[0] | num[1] << 8 | num[2] << 16 | num[3] << 24, 2);
  EXPECT_EQ(ValueSize("CFG_DATA"), 16300u);
  EXPECT_EQ(ValueSize("CFG_DATA2"), 16300u);
  EXPECT_EQ(ValueSize("CFG_DATA3"), 7400u);
  EXPECT_EQ(ValueSize("CFG_DATA4"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadBack("CFG_DATA"), blob);
}

// The writer and reader agree with the installer's own writer, for sizes
// around the chunk edges (an exact multiple leaves an empty last chunk).
TEST_F(ChunkedValues, RoundTripsAroundChunkEdges) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{16299}, size_t{16300}, size_t{16301}, size_t{32600}, size_t{50000}}) {
    SCOPED_TRACE(n);
    const Bytes blob = Pattern(n);
    ASSERT_EQ(WriteChunkedValue(kPrinter, "DAT_DATA", blob.data(), blob.size()), ERROR_SUCCESS);
    EXPECT_EQ(ReadBack("DAT_DATA"), blob);
    ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "CFG_DATA", blob));
    EXPECT_EQ(ReadBack("CFG_DATA"), blob);
  }
  // Relies on 50000 being the last size in the loop, as each pass overwrites DAT_DATA.
  EXPECT_EQ(ValueSize("DAT_DATA4"), 1100u) << "50000 = 3 x 16300 + 1100: chunk 4 is the rest";
}

TEST_F(ChunkedValues, AMissingCountReadsChunkZeroAlone) {
  const Bytes blob = Pattern(40000);
  ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "CFG_DATA", blob));
  // The later chunks stay in the registry, so only the lost count can shorten the read.
  Delete("CFG_DATANUM");
  EXPECT_EQ(ReadBack("CFG_DATA"), Bytes(blob.begin(), blob.begin() + 16300));
}

// Malformed values: the reader never writes past its buffer (the sanitizer
// build checks) and stops at the first chunk that does not fit.
TEST_F(ChunkedValues, MalformedChunksEndTheRead) {
  struct Case {
    const char* name;
    void (*spoil)(ChunkedValues*);
    // Bytes ReadBack must return: 16300 when only the first chunk counts, 40000 when the read gets
    // through all three.
    size_t expected;
  };
  const Case cases[] = {
      {"a chunk larger than its slot", [](ChunkedValues* t) { t->SetRaw("CFG_DATA2", Pattern(20000)); }, 16300},
      {"a huge count", [](ChunkedValues* t) { t->SetRaw("CFG_DATANUM", Bytes{0xFF, 0xFF, 0xFF, 0xFF}); }, 40000},
      {"a count of the wrong size", [](ChunkedValues* t) { t->SetRaw("CFG_DATANUM", Bytes{2, 0, 0, 0, 0, 0}); },
       16300},
      {"a missing middle chunk", [](ChunkedValues* t) { t->Delete("CFG_DATA2"); }, 16300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewriting the whole value undoes the damage of the previous case, so the cases stay
    // independent.
    ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "CFG_DATA", Pattern(40000)));
    c.spoil(this);
    EXPECT_EQ(ReadBack("CFG_DATA").size(), c.expected);
  }
  // A value that grew after its size was asked: the capacity given holds.
  ASSERT_TRUE(modeldata::WriteChunked(kPrinter, "CFG_DATA", Pattern(100)));
  Bytes small(100, 0);
  // The stored value now has 5000 bytes against a capacity of 100. The chunk is dropped whole
  // rather than cut, hence a result of 0.
  SetRaw("CFG_DATA", Pattern(5000));
  EXPECT_EQ(ReadChunkedValue(kPrinter, "CFG_DATA", small.data(), small.size()), 0u);
  DWORD size = 0;
  uint8_t four[4];
  EXPECT_EQ(ReadPrinterData(kPrinter, "CFG_DATA", four, sizeof(four), &size), ERROR_MORE_DATA);
}

TEST_F(ChunkedValues, PrinterNamesAreChecked) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The longest accepted name has 219 characters. A backslash is refused because it separates
  // registry key levels, while spaces, parentheses and a colon pass.
  const Case cases[] = {{"Test Printer", true},          {"", false},
                        {"a\\b", false},                 {std::string(220, 'x'), false},
                        {std::string(219, 'x'), true},   {"Printer (copy 2) on LPT1:", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsAcceptablePrinterName(c.name.c_str()), c.ok);
    // A refused name yields an empty key path, so callers can detect it without a separate check.
    EXPECT_EQ(PrinterDataKey(c.name.c_str()).empty(), !c.ok);
  }
  EXPECT_EQ(WritePrinterData("a\\b", "X", REG_BINARY, "1", 1), ERROR_INVALID_NAME);
}

// With the flag clear the blobs come from the model's resource library (the
// stores never ask then: they have already refused).
TEST_F(ChunkedValues, BlobSourceReadsTheModelModuleWhenTheFlagIsClear) {
  root_.InstallModule("OV650MDL.so");
  ASSERT_EQ(sorvenic::SetList(kPrinter, kItemResourceModules, {"OV650MDL"}), ERROR_SUCCESS);
  SetFlag(0);
  modeldata::ModelDescription m;
  std::string error;
  ASSERT_TRUE(modeldata::LoadModelFile(SAMPLE_MODEL, &m, &error)) << error;
  BlobSource source(kPrinter, kModel);
  EXPECT_FALSE(source.flag());
  for (auto [which, expected] : {std::pair{Blob::kSettings, modeldata::BuildSettingsBlob(m)},
                                 std::pair{Blob::kDeviceTables, modeldata::BuildTablesBlob(m)}}) {
    const size_t size = source.ReadBlob(which, nullptr, 0);
    ASSERT_EQ(size, expected.size());
    Bytes got(size);
    EXPECT_EQ(source.ReadBlob(which, got.data(), got.size()), size);
    EXPECT_EQ(got, expected);
    // Unlike ReadChunkedValue, which drops a chunk that does not fit, this source fills a short
    // buffer and returns the bytes copied.
    Bytes part(10);
    EXPECT_EQ(source.ReadBlob(which, part.data(), part.size()), 10u) << "never past the buffer";
  }
}

}  // namespace
}  // namespace quillent::testing
