// The resource compiler: what each statement produces, and a clear error
// with the line for each malformed script.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rescomp.h"

namespace {

using platform::resources::Resource;
using platform::resources::ResourceId;

// The files the compiler may read, held in memory. The reader keeps a pointer to this object, so
// the object must outlive it; a path missing from the map makes it return false, which is how a
// "cannot read" error comes about.
struct Files {
  std::map<std::string, std::vector<uint8_t>> files;
  rescomp::FileReader reader() {
    return [this](const std::string& path, std::vector<uint8_t>* data) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      *data = it->second;
      return true;
    };
  }
};

// A minimal BMP of 58 bytes: the 14-byte file header, whose pixel offset at byte 10 is 54, then a
// 40-byte info header and four zero bytes for pixels.
std::vector<uint8_t> Bmp() {
  std::vector<uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  b.resize(54 + 4, 0);
  return b;
}

// One script with four statements, so results can be checked by index in script order. The string
// ids come as 17 then 16 and only one has a comma, yet the data must be in id order.
TEST(Rescomp, CompilesEachStatement) {
  Files f;
  f.files["src/data.bin"] = {9, 8, 7};
  f.files["src/pic.bmp"] = Bmp();
  const std::string script =
      "/* block\n comment */ STRINGTABLE DISCARDABLE\n{\n  17, \"b\"\n  16 \"\xC3\xA9\" // e acute\n}\n"
      "1 RCDATA \"data.bin\"\n"
      "Name 1001 BEGIN 1, -1, 2L, \"xy\\0\" END\n"
      "5 BITMAP \"pic.bmp\"\n";
  rescomp::Result result;
  std::string error;
  ASSERT_TRUE(rescomp::Compile(script, "t.rc", "src", f.reader(), &result, &error)) << error;
  ASSERT_EQ(result.resources.size(), 4u);

  const Resource& strings = result.resources[0];
  EXPECT_EQ(strings.type, ResourceId::Number(6));
  EXPECT_EQ(strings.name, ResourceId::Number(2));  // ids 16..31
  // A 16-bit length comes before the UTF-16 text and no terminator follows. The two bytes C3 A9 of
  // the script become the single unit 00E9, so its length is 1.
  std::vector<uint8_t> expected = {1, 0, 0xE9, 0, 1, 0, 'b', 0};
  expected.resize(expected.size() + 14 * 2, 0);  // 14 empty strings
  EXPECT_EQ(strings.data, expected);

  EXPECT_EQ(result.resources[1].type, ResourceId::Number(10));
  EXPECT_EQ(result.resources[1].data, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(result.resources[2].name, ResourceId::Name("NAME"));
  EXPECT_EQ(result.resources[2].type, ResourceId::Number(1001));
  // A plain number takes two bytes and one with L takes four, low byte first. The string adds just
  // its own bytes, so the final 0 comes from the escape in the script.
  EXPECT_EQ(result.resources[2].data, (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 2, 0, 0, 0, 'x', 'y', 0}));
  EXPECT_EQ(result.resources[3].type, ResourceId::Number(2));
  // The 14-byte file header is dropped, leaving 44 of the 58 bytes.
  EXPECT_EQ(result.resources[3].data.size(), Bmp().size() - 14);
  EXPECT_EQ(result.files_read, (std::vector<std::string>{"src/data.bin", "src/pic.bmp"}));
}

TEST(Rescomp, MalformedScriptsGiveTheLineAndTheReason) {
  Files f;
  // The key has "./" because the base directory is "." here; the messages quote the name as the
  // script has it.
  f.files["./notbmp.bin"] = {'x', 'y'};
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"STRINGTABLE\nBEGIN\n 1 \"a\"\n", "t.rc:4: STRINGTABLE without END"},
      {"STRINGTABLE { 1 \"a\" 1 \"b\" }", "t.rc:1: string 1 is defined twice"},
      {"STRINGTABLE { 70000 \"a\" }", "t.rc:1: a string id (0..65535) was expected"},
      {"STRINGTABLE { 1 }", "t.rc:1: string 1 needs its text in quotes"},
      {"STRINGTABLE { 1 \"\" }", "t.rc:1: string 1 is empty"},
      {"STRINGTABLE { 1 \"\xFF\" }", "t.rc:1: string 1 is not UTF-8"},
      {"\n1 RCDATA \"missing.bin\"", "t.rc:2: cannot read missing.bin"},
      {"1 BITMAP \"notbmp.bin\"", "t.rc:1: notbmp.bin is not a BMP file"},
      {"1 RCDATA { 1 }\n1 RCDATA { 2 }", "t.rc:2: resource 1 of type 10 is defined twice"},
      {"0 RCDATA { 1 }", "t.rc:1: resource id must be 1..65535"},
      {"1 DIALOG 0, 0, 10, 10", "t.rc:1: DIALOG resources are not supported; give the type as a number"},
      {"1 RCDATA", "t.rc:1: a file name in quotes or a BEGIN ... END block was expected"},
      {"1 RCDATA { 70000 }", "t.rc:1: number does not fit 16 bits; add L for 32 bits"},
      {"1 RCDATA { 1, x }", "t.rc:1: numbers and strings were expected in the data block"},
      {"1 RCDATA { \"open\n }", "t.rc:1: unterminated string"},
      {"1 RCDATA { \"\\q\" }", "t.rc:1: unknown escape \\q"},
      {"#include \"x.h\"\n", "t.rc:1: preprocessor lines are not supported"},
      {"/* never closed", "t.rc:1: unterminated comment"},
      {"1 RCDATA { 1 } @", "t.rc:1: unexpected character '@'"},
      {"1 RCDATA { 99999999999 }", "t.rc:1: number too large"},
      {"1 BITMAP { 1 }", "t.rc:1: a BITMAP comes from a .bmp file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    rescomp::Result result;
    std::string error;
    EXPECT_FALSE(rescomp::Compile(c.script, "t.rc", ".", f.reader(), &result, &error));
    // The whole text is compared, so rewording a message in the compiler means changing it here
    // too.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
