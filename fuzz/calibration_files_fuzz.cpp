// Feeds arbitrary bytes to the raster-output library's reader of the files a
// page's calibration key names (the tone file and the calibration file), as
// a page loads them: the registry names the file, the file is read whole and
// checked against its format's own offsets. A file that comes back must be
// the input and a zero byte; one that does not shows the registry's text for
// its failure. Anything else (a crash, a sanitizer report, an abort) is a
// finding.
#include "calibration_files_fuzz.h"

#include <cstdlib>
#include <cstring>

#include "calibration_files.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "windows_file.h"

namespace calibration_fuzz {
namespace {

constexpr char kKey[] = "SOFTWARE\\ORVIK\\PRINTER\\ZRC\\IJ650\\FUZZ";
constexpr const char* kFiles[2] = {"C:\\WINDOWS\\fuzz_tone.bin", "C:\\WINDOWS\\fuzz_cal.bin"};

void SetString(HKEY key, const char* name, const char* value) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
}

// The scratch Windows tree with the key, both names and the error texts.
struct Sample {
  platform::testing::ScopedWindowsRoot root;
  bool ok = false;

  Sample() {
    HKEY errors = nullptr, key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, brostain::kErrorCodeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &errors,
                        nullptr) != ERROR_SUCCESS)
      return;
    for (const char* e : {"E0001", "E0101"}) SetString(errors, e, e);
    RegCloseKey(errors);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    const DWORD flag = 3;
    RegSetValueExA(key, "Flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flag), sizeof flag);
    SetString(key, "TonFN", kFiles[0]);
    SetString(key, "CalFN", kFiles[1]);
    RegCloseKey(key);
    ok = true;
  }
};

Sample& TheSample() {
  static Sample* sample = new Sample();
  return *sample;
}

}  // namespace

int Run(const uint8_t* data, size_t size, Result* result) {
  Sample& s = TheSample();
  if (!s.ok || size < 1) return 0;
  const int which = (data[0] & 1) + 1;
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;
  if (!fuzz_files::WriteWindowsFile(kFiles[which - 1], body, body_size)) return 0;
  Result r;
  r.which = which;
  {
    platform::testing::ScopedMessageBoxCapture boxes;
    brostain::GlobalBytes bytes = brostain::CalibrationFiles::LoadFile(kKey, which);
    if (bytes) {
      // What comes back is the file as it is, with one zero byte after it.
      if (bytes.size() != body_size + 1 || std::memcmp(bytes.data(), body, body_size) != 0 ||
          bytes.data()[body_size] != 0)
        std::abort();
      r.loaded = true;
    }
    for (const auto& b : boxes.boxes()) r.boxes.push_back(b.text);
  }
  if (r.loaded == !r.boxes.empty()) std::abort();  // a refusal shows its text, a load none
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace calibration_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return calibration_fuzz::Run(data, size, nullptr);
}
