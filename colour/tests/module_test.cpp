// The built module, loaded by file name and bound by ordinal as the raster
// output library binds it, takes the sample model to a finished LUT.
#include <gtest/gtest.h>

#include "mordavin.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "sample_model.h"

namespace {

template <typename Fn>
Fn Bind(HMODULE module, int ordinal) {
  // Through void*: FARPROC is a generic code pointer, as GetProcAddress callers treat it.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

TEST(MordavinModule, SampleModelThroughTheOrdinals) {
  platform::testing::ScopedWindowsRoot root;
  root.InstallModule("Mordavin.so");
  HMODULE module = LoadLibraryA("MORDAVIN.DLL");
  ASSERT_NE(module, nullptr) << GetLastError();
  const auto cm_new = Bind<CmNewFn>(module, mordavin_ordinal::kCmNew);
  const auto cm_set = Bind<CmSetResourceSizedFn>(module, mordavin_ordinal::kCmSetResourceSized);
  const auto cm_get = Bind<CmGetLutFn>(module, mordavin_ordinal::kCmGetLut);
  const auto cm_delete = Bind<CmDeleteFn>(module, mordavin_ordinal::kCmDelete);
  ASSERT_TRUE(cm_new && cm_set && cm_get && cm_delete);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "_A_CmNew@20")), reinterpret_cast<void*>(cm_new));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(9))), reinterpret_cast<void*>(cm_delete));

  ColourSetup colour{};
  colour.lutColourKind = 4;
  colour.mediaCode = 1;
  HalftoneSetup halftone{};
  halftone.kind = 1, halftone.pixelKind = 1, halftone.printKind = 3;
  halftone.xDpi = 720, halftone.yDpi = 720, halftone.bitsPerDot = 2;
  const auto resources = colourdata::BuildSampleModel();
  int next = 0;
  ColourMatcher* cm = nullptr;
  ASSERT_EQ(cm_new(&colour, &halftone, 0, &next, &cm), 0);
  while (next != -1) {
    const auto& bytes = resources.at(next);
    ASSERT_EQ(cm_set(cm, bytes.data(), static_cast<uint32_t>(bytes.size()), &next), 0);
  }
  const LutRecord* lut = cm_get(cm);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->channels, 6u);
  EXPECT_EQ(lut->lutNumber, 1002);
  EXPECT_EQ(cm_delete(cm), 0);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
