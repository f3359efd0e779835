// Tone and calibration files named by the registry, through the built module
// and the recording colour library: what reaches the option list, and the
// registry's error texts shown for each failure.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "modules/colour_recorder.h"
#include "raster_fixture.h"

namespace brostain::testing {
namespace {

// SetUp creates this key under HKEY_LOCAL_MACHINE and OpenPage hands the same text to the page
// record, so the module looks up the values the tests write.
constexpr char kKey[] = "SOFTWARE\\ORVIK\\PRINTER\\ZRC\\IJ650\\XXXXXXXXXXXXXXXXXX";

// The size counts the terminating zero, as REG_SZ data should. A test that needs a value without a
// terminator has to call RegSetValueExA itself.
void SetString(HKEY key, const char* name, const std::string& value) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

class Calibration : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    // Both modules must be installed before the load below, which finds the recorder by its bare
    // file name.
    for (const char* m : {"TestColourRecorder", "TestColourResources"}) root_.InstallModule(ModuleFile(m));
    recorder_ = LoadLibraryA("TestColourRecorder.DLL");
    ASSERT_NE(recorder_, nullptr);
    // The step through void (*)() avoids the compiler warning about casting between unlike
    // function types. The state belongs to the recorder module, so recorder_ keeps that module
    // loaded until TearDown and state_ stays readable after a job is destroyed.
    state_ = reinterpret_cast<RecorderStateFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(recorder_, "GetRecorderState")))();
    set_.colour_library = "TestColourRecorder.DLL";
    // The settings point at the fixture's own array, so names_ has to live as long as set_ is
    // used, and the count must match its two entries.
    set_.resource_modules = names_;
    set_.resource_count = 2;
    HKEY errors = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVIK\\Printer\\ZRC\\ErrorCode", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &errors, nullptr),
              ERROR_SUCCESS);
    // Each text contains its own code, so the text of a captured box tells which error was looked
    // up.
    for (const char* e : {"E0001", "E0101", "E1001", "E1002"}) SetString(errors, e, std::string("text ") + e);
    RegCloseKey(errors);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    tone_ = root_.host_root() + "/tone.bin";
    cal_ = root_.host_root() + "/cal.bin";
  }
  // TearDown also runs when an assertion stops SetUp halfway, hence the checks for a key or
  // library that was never opened. Both are released before the base fixture takes down its own
  // set-up.
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
    if (recorder_) FreeLibrary(recorder_);
    RasterFixture::TearDown();
  }

 public:
  // Bit 0 asks for the tone file and bit 1 for the calibration file. These members are public
  // because the case functions below reach them through a plain Calibration reference.
  void Flag(DWORD v) { RegSetValueExA(key_, "Flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4); }
  // The first byte differs from the 0x7F filler, so a test can recognise the file's content in the
  // recorder. Size 0 leaves an empty file and ignores the first byte.
  static void File(const std::string& path, size_t size, uint8_t first) {
    std::ofstream out(path, std::ios::binary);
    std::string bytes(size, '\x7F');
    if (size) bytes[0] = static_cast<char>(first);
    out << bytes;
  }
  // Opens a page with the key and ink command; the boxes shown.
  std::vector<std::string> OpenPage(int expect = 0) {
    *state_ = RecorderState{};
    // The reset above wipes the whole state, so these start values are needed again on every call.
    state_->cm_chain[0] = -1;
    state_->halftone_chain[0] = -1;
    // cm_status_ has to be set before OpenPage is called, because the recorder's failure settings
    // are rewritten from it here.
    if (cm_status_) state_->cm_chain[0] = 5, state_->cm_set_fail_at = 1, state_->cm_set_status = cm_status_;
    char key[kCalibrationKeySize] = {};
    // sizeof includes the terminator, so kKey with its zero must fit in kCalibrationKeySize.
    std::memcpy(key, kKey, sizeof(kKey));
    // Ten bytes are given and the other 22 are zero. The last given byte, 0xFF at index 9, shows
    // whether the command arrived in full.
    uint8_t ink[32] = {'C', 'W', ':', 2, 1, 2, 3, 4, 0xFE, 0xFF};
    PageRecord p = ColourPageRecord();
    p.calibration_key = key;
    p.ink_command = ink;
    platform::testing::ScopedMessageBoxCapture boxes;
    const JobRecord j = ColourJobRecord(64, 16);
    RasterJob* job = nullptr;
    EXPECT_EQ(init_job(&job, &j, &set_), 0);
    // A missing or bad file still opens the page with 0; a rejected calibration table gives -10.
    // The job must be destroyed without error in both cases.
    EXPECT_EQ(init_page(job, &p), expect);
    EXPECT_EQ(destroy_job(job), 0);
    std::vector<std::string> texts;
    for (const auto& b : boxes.boxes()) texts.push_back(b.text);
    return texts;
  }
  std::vector<int> Tags() const { return std::vector<int>(state_->option_tags, state_->option_tags + state_->option_count); }

  HMODULE recorder_ = nullptr;
  RecorderState* state_ = nullptr;
  const char* names_[2] = {"TestColourResources.DLL", "OV650RAS.DLL"};
  HKEY key_ = nullptr;
  std::string tone_, cal_;
  int cm_status_ = 0;
};

TEST_F(Calibration, BothFilesReplaceTheInkCommand) {
  Flag(3);
  // Three curves of 256 bytes make 768, the smallest tone file accepted; the failure case with 767
  // bytes lies just below it.
  File(tone_, 768, 0x11);
  File(cal_, 40, 0x22);
  SetString(key_, "TonFN", tone_);
  SetString(key_, "CalFN", cal_);
  EXPECT_TRUE(OpenPage().empty());
  // Tone, calibration, then 512 without the ink command.
  EXPECT_EQ(Tags(), (std::vector<int>{256, 544, 512}));
  EXPECT_EQ(state_->tone_first, 0x11);
  EXPECT_EQ(state_->calibration_first, 0x22);
  EXPECT_EQ(state_->ink_command_present, 0);
}

TEST_F(Calibration, WithoutFilesTheInkCommandGoes) {
  // Flag bits clear: silent; the ink command (code 2: 10 bytes) is passed.
  Flag(4);
  // The name is set but this test never writes the file, so the silence shows that Flag, not the
  // presence of a name, decides whether it is read.
  SetString(key_, "TonFN", tone_);
  EXPECT_TRUE(OpenPage().empty());
  EXPECT_EQ(Tags(), (std::vector<int>{512}));
  EXPECT_EQ(state_->ink_command_present, 1);
  EXPECT_EQ(state_->ink_command[9], 0xFF);
}

TEST_F(Calibration, FailuresShowTheRegistryTexts) {
  const struct {
    const char* name;
    void (*prepare)(Calibration&);
    std::vector<std::string> boxes;
  } cases[] = {
      {"ToneNameMissing", [](Calibration& c) { c.Flag(1); }, {"text E0101"}},
      {"CalibrationNameMissing", [](Calibration& c) { c.Flag(2); }, {"text E0001"}},
      {"ToneFileMissing",
       [](Calibration& c) {
         c.Flag(1);
         SetString(c.key_, "TonFN", c.tone_ + ".none");
       },
       {"text E0101"}},
      {"EmptyToneFile",
       [](Calibration& c) {
         c.Flag(1);
         File(c.tone_, 0, 0);
         SetString(c.key_, "TonFN", c.tone_);
       },
       {"text E0101"}},
      // Fewer bytes than the three curves the colour library reads.
      {"ShortToneFile",
       [](Calibration& c) {
         c.Flag(1);
         File(c.tone_, 767, 1);
         SetString(c.key_, "TonFN", c.tone_);
       },
       {"text E0101"}},
      // A "TUNA" header whose text offset lies beyond the file.
      {"CalibrationOffsetOutside",
       [](Calibration& c) {
         c.Flag(2);
         std::string b(300, '\0');
         b.replace(0, 4, "TUNA");
         // The offset is stored low byte first: 0x10 + 0x02 * 256 = 528.
         b[100] = 0x10, b[101] = 0x02;  // offset 528; the file is 300 bytes
         std::ofstream(c.cal_, std::ios::binary) << b;
         SetString(c.key_, "CalFN", c.cal_);
       },
       {"text E0001"}},
      // A name of the whole 260 bytes and no terminator: read as 260 bytes.
      {"NameWithoutTerminator",
       [](Calibration& c) {
         c.Flag(1);
         const std::string name(260, 'n');
         // SetString would append a zero, so the value is written directly with exactly 260 bytes.
         RegSetValueExA(c.key_, "TonFN", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.data()), 260);
       },
       {"text E0101"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one key, so names left by an earlier case must go first. Deleting a value
    // that does not exist only returns an error, which is ignored.
    RegDeleteValueA(key_, "TonFN");
    RegDeleteValueA(key_, "CalFN");
    c.prepare(*this);
    EXPECT_EQ(OpenPage(), c.boxes);
  }
}

TEST_F(Calibration, RejectedCalibrationTable) {
  Flag(2);
  File(cal_, 40, 0x22);
  SetString(key_, "CalFN", cal_);
  // The two statuses map crosswise: 1025 shows E1002 and 1026 shows E1001.
  cm_status_ = 1025;
  EXPECT_EQ(OpenPage(-10), (std::vector<std::string>{"text E1002"}));
  cm_status_ = 1026;
  EXPECT_EQ(OpenPage(-10), (std::vector<std::string>{"text E1001"}));
  // Without the texts nothing is shown.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVIK\\Printer\\ZRC\\ErrorCode");
  // cm_status_ is still 1026, so the page is refused as before and only the box disappears.
  EXPECT_TRUE(OpenPage(-10).empty());
}

}  // namespace
}  // namespace brostain::testing
