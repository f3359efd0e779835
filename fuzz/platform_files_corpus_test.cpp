// Runs the Win32 layer's profile and registry file entries over their seeds
// (the sample model's files as its installation writes them), tables of
// hand-made files, cuts, seeded mutations and the stored regressions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz_files.h"
#include "platform_files_fuzz.h"

namespace {

using fuzz_files::Bytes;

// Copies the characters one for one, so the CR, LF and blanks a case spells out reach the reader
// unchanged.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// RunProfile aborts when a list or text overruns its buffer or a written value reads back
// differently, so such a fault ends the whole test program instead of failing one expectation. It
// fills the result only near its end: if the file could not be written, the result keeps its empty
// defaults.
platform_fuzz::ProfileResult Profile(const Bytes& b) {
  return fuzz_files::Outcome<platform_fuzz::ProfileResult>(platform_fuzz::RunProfile, b);
}

platform_fuzz::RegistryResult Registry(const Bytes& b) {
  return fuzz_files::Outcome<platform_fuzz::RegistryResult>(platform_fuzz::RunRegistry, b);
}

TEST(ProfileFileCorpus, SectionsAndKeysOfHandMadeFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> sections;
    // Summed over the sections as listed, so a name listed twice is asked for its keys twice. The
    // second case gives 1 for A and 2 for b, 3 in all.
    int keys;
  } const cases[] = {
      {"empty", "", {}, 0},
      {"two sections, blanks dropped", "[A]\r\n k = v \r\n[ b ]\nx=\"q\"\ny=1\n", {"A", "b"}, 3},
      {"a key before any section is skipped", "k=1\n[S]\n", {"S"}, 0},
      {"comments and lines without '='", "[S]\n;k=1\nplain\nk2=2", {"S"}, 1},
      {"a header without its bracket", "[open\nk=1", {"open"}, 1},
      {"the same section twice is listed twice", "[S]\na=1\n[s]\nb=2\n", {"S", "s"}, 2},
      {"a lone CR ends no line: the rest follows the header", "[S]\ra=1", {"S"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = Profile(Text(c.text));
    EXPECT_EQ(r.sections, c.sections);
    EXPECT_EQ(r.keys, c.keys);
  }
}

// The seed is the sample model's information file as its installation
// writes it: five sections, CR LF line ends, a blank line after each.
TEST(ProfileFileCorpus, TheSeedIsTheModelsInformationFile) {
  const auto r = Profile(fuzz_files::Load(FUZZ_DIR "/seeds/profile_file/OV650.VIF"));
  // Order and spelling count here as well as the names. The parentheses keep the commas inside the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(r.sections, (std::vector<std::string>{"ModelInfo", "Region Setting", "PrnterInfo", "InkInfo",
                                                  "VersionInformation"}));
  // One key in each section but InkInfo, which has three: 1 + 1 + 1 + 3 + 1.
  EXPECT_EQ(r.keys, 7);
  // RunProfile collects these before it writes its own FuzzKey, so that key never shows up here.
  EXPECT_EQ(r.values, (std::vector<std::string>{"[ModelInfo] NoBidComm=0", "[Region Setting] ProjectCVer1=0",
                                                "[PrnterInfo] Category=1", "[InkInfo] NumInk=6",
                                                "[InkInfo] KindInk=1", "[InkInfo] KindIC=1",
                                                "[VersionInformation] DiskRevision=1.00"}));
}

TEST(ProfileFileCorpus, SeedsCutsMutationsAndRegressions) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/profile_file");
  // Without this, an empty seed directory would let the loop below pass with nothing checked.
  ASSERT_FALSE(seeds.empty());
  for (const Bytes& seed : seeds) EXPECT_FALSE(Profile(seed).sections.empty());
  // The result is dropped because a damaged file may list anything; what is tested is that
  // RunProfile's own checks hold.
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 16, 100, 8, 0, FUZZ_DIR "/regressions/profile_file",
                                             [](const Bytes& b) { Profile(b); });
}

TEST(RegistryFileCorpus, HandMadeFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool parsed;
    // Every key on a path counts but the root does not: A\B\C gives 3. The unnamed @ value counts
    // like a named one, and hex data continued over a line end is still one value.
    int keys, values;
  } const cases[] = {
      {"no file text at all", "", true, 0, 0},
      {"a key and two values",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=dword:00000001\r\n@=\"default\"\r\n", true, 1, 2},
      {"a path makes its parents", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"h\"=hex:01,02,\\\n  03\n", true, 3, 1},
      {"no header line", "[HKEY_CURRENT_USER\\A]\n", false, 0, 0},
      {"a value before any key", "REGEDIT4\n\"v\"=dword:1\n", false, 0, 0},
      {"a dword of nine digits", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:000000001\n", false, 0, 0},
      {"an unknown root", "REGEDIT4\n[HKEY_NOWHERE\\A]\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = Registry(Text(c.text));
    EXPECT_EQ(r.parsed, c.parsed);
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.values, c.values);
  }
}

TEST(RegistryFileCorpus, SeedsCutsMutationsAndRegressions) {
  const auto seeds = fuzz_files::Files(FUZZ_DIR "/seeds/registry_file");
  ASSERT_FALSE(seeds.empty());
  for (const Bytes& seed : seeds) {
    const auto r = Registry(seed);
    EXPECT_TRUE(r.parsed);
    // An empty text also counts as parsed, so only this shows that the seed held something.
    EXPECT_GT(r.values, 0);
  }
  fuzz_files::RunCutsMutationsAndRegressions(seeds, 16, 60, 8, 0, FUZZ_DIR "/regressions/registry_file",
                                             [](const Bytes& b) { Registry(b); });
}

}  // namespace
