// The built module, loaded by file name and bound by ordinal as the raster
// output library binds it, takes the sample model to a finished LUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "mordavin.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "sample_model.h"

namespace {

// Fn must match the signature behind the ordinal, because the casts check nothing. An ordinal that
// isn't found comes back as null, which the callers catch with ASSERT_TRUE before the first call.
template <typename Fn>
Fn Bind(HMODULE module, int ordinal) {
  // Through void*: FARPROC is a generic code pointer, as GetProcAddress callers treat it.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

TEST(MordavinModule, SampleModelThroughTheOrdinals) {
  platform::testing::ScopedWindowsRoot root;
  root.InstallModule("Mordavin.so");
  // The requested name differs from the installed file in case and extension, so this also covers
  // the mapping between the two.
  HMODULE module = LoadLibraryA("MORDAVIN.DLL");
  ASSERT_NE(module, nullptr) << GetLastError();
  const auto cm_new = Bind<CmNewFn>(module, mordavin_ordinal::kCmNew);
  const auto cm_set = Bind<CmSetResourceSizedFn>(module, mordavin_ordinal::kCmSetResourceSized);
  const auto cm_get = Bind<CmGetLutFn>(module, mordavin_ordinal::kCmGetLut);
  const auto cm_delete = Bind<CmDeleteFn>(module, mordavin_ordinal::kCmDelete);
  ASSERT_TRUE(cm_new && cm_set && cm_get && cm_delete);
  // The number after @ is the argument size in 32-bit stdcall naming: five arguments of four bytes
  // make 20.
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
  // The matcher drives the loading: cm_new stores the first resource id in next, and each cm_set
  // replaces it with the following one until -1 ends the chain. An id the sample model lacks makes
  // at() throw, so the test fails there.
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

TEST(MordavinModule, HalftoneThroughTheOrdinals) {
  platform::testing::ScopedWindowsRoot root;
  root.InstallModule("Mordavin.so");
  HMODULE module = LoadLibraryA("MORDAVIN.DLL");
  ASSERT_NE(module, nullptr) << GetLastError();
  const auto cm_new = Bind<CmNewFn>(module, mordavin_ordinal::kCmNew);
  const auto cm_set = Bind<CmSetResourceSizedFn>(module, mordavin_ordinal::kCmSetResourceSized);
  const auto cm_get = Bind<CmGetLutFn>(module, mordavin_ordinal::kCmGetLut);
  const auto cm_delete = Bind<CmDeleteFn>(module, mordavin_ordinal::kCmDelete);
  const auto ht_new = Bind<HalftoneNewFn>(module, mordavin_ordinal::kHalftoneNew);
  const auto ht_set = Bind<HalftoneSetResourceFn>(module, mordavin_ordinal::kHalftoneSetResource);
  const auto ht_set_sized = Bind<HalftoneSetResourceSizedFn>(module, mordavin_ordinal::kHalftoneSetResourceSized);
  const auto halftone = Bind<HalftoneFn>(module, mordavin_ordinal::kHalftone);
  const auto ht_delete = Bind<HalftoneDeleteFn>(module, mordavin_ordinal::kHalftoneDelete);
  ASSERT_TRUE(cm_new && cm_set && cm_get && cm_delete && ht_new && ht_set && ht_set_sized && halftone && ht_delete);
  // The decorated aliases and their ordinals lead to the same functions.
  const struct {
    const char* name;
    int ordinal;
    void* target;
  } aliases[] = {
      {"_A_Halftone@44", 13, reinterpret_cast<void*>(halftone)},
      {"_A_HalftoneDelete@4", 14, reinterpret_cast<void*>(ht_delete)},
      {"_A_HalftoneNew@20", 15, reinterpret_cast<void*>(ht_new)},
      {"_A_HalftoneSetResource@12", 16, reinterpret_cast<void*>(ht_set)},
      {"_A_HalftoneSetResourceSized@16", 20, reinterpret_cast<void*>(ht_set_sized)},
  };
  // The suffixes follow the argument counts here too: Halftone takes 11 arguments, hence @44, and
  // HalftoneSetResource takes 3, hence @12.
  for (const auto& a : aliases) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, a.name)), a.target);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(a.ordinal))), a.target);
  }

  // A grey page in two bits at 720 dpi: colour chain, halftone staging (the
  // unsized call for the id list, sized ones after), one line pair.
  ColourSetup colour{};
  colour.mediaCode = 1;
  HalftoneSetup setup{};
  setup.kind = 1, setup.xDpi = 720, setup.yDpi = 720, setup.bitsPerDot = 2, setup.maxWidth = 64;
  const auto resources = colourdata::BuildSampleModel();
  int next = 0;
  ColourMatcher* cm = nullptr;
  ASSERT_EQ(cm_new(&colour, &setup, 0, &next, &cm), 0);
  while (next != -1) {
    const auto& bytes = resources.at(next);
    ASSERT_EQ(cm_set(cm, bytes.data(), static_cast<uint32_t>(bytes.size()), &next), 0);
  }
  const LutPair pair{cm_get(cm), nullptr};
  HalftoneObject* h = nullptr;
  // Reuses next, which the colour chain left at -1; ht_new must store the id of the id list there
  // before the lookup below. The LUT in the pair comes from cm, so cm has to stay alive meanwhile.
  ASSERT_EQ(ht_new(&setup, &pair, 0, &next, &h), 0);
  ASSERT_EQ(ht_set(h, resources.at(next).data(), &next), 0);
  while (next >= 0) {
    const auto& bytes = resources.at(next);
    ASSERT_EQ(ht_set_sized(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &next), 0);
  }
  uint8_t black[64] = {}, white[64];
  std::fill(std::begin(white), std::end(white), uint8_t{255});
  const uint8_t* inputs[4] = {black, white};
  // 64 dots of two bits fill 128 bits, or 16 bytes, per line.
  uint8_t line0[16] = {}, line1[16] = {};
  // 0x55 puts 01 in every dot, so the later check for zeros proves that the call really wrote the
  // white line. The black line starts at zero for the opposite reason: any ink found there comes
  // from the call.
  std::fill(std::begin(line1), std::end(line1), uint8_t{0x55});
  uint8_t* outputs[2] = {line0, line1};
  ASSERT_EQ(halftone(h, inputs, outputs, 0, 0, 64, 0, 2, 0, 0, 0), 0);
  int inked = 0;
  for (uint8_t b : line0) {
    // Each byte holds four dots; the shift brings one at a time to the low two bits, and any
    // nonzero level counts as inked. More than 60 of 64 lets at most three dots stay empty.
    for (int i = 0; i < 4; ++i) inked += ((b >> (2 * i)) & 3) != 0;
  }
  EXPECT_GT(inked, 60) << "black prints at nearly every position";
  for (uint8_t b : line1) EXPECT_EQ(b, 0) << "white prints nothing";
  // A width of 66 exceeds the maxWidth of 64 given in the setup and is refused with 518.
  EXPECT_EQ(halftone(h, inputs, outputs, 0, 0, 66, 0, 2, 2, 0, 0), 518);
  // The halftone object was built on a LUT obtained from cm, so it goes first, and the module is
  // freed only after both deletes, whose code lives in it.
  EXPECT_EQ(ht_delete(h), 0);
  EXPECT_EQ(cm_delete(cm), 0);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
