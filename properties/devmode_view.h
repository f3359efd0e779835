// A typed view of the 498 DEVMODE bytes: one getter and one plain store per
// field, each reading or writing its little-endian bytes at the field's
// offset. A store changes that field only; the follow-ups belong to the
// accessor's setters. Text fields come from files that anyone can write: they
// are read up to their field's end and stored only when they fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "records/devmode.h"

namespace quillent {

// Each row pairs an accessor name with its offset constant, and the macro passed as X turns the
// row into a getter and a store. The offset is written bare because the expansion puts devmode::
// in front, so Setting(devdata::setting::kId) is looked up as devmode::Setting(...). The list a
// field stands in fixes how many bytes are touched: a 16-bit field moved to a 32-bit list would
// also overwrite the two bytes after it.
#define QUILLENT_DEVMODE_I16(X)                                                                                        \
  X(Orientation, kOrientation)                                                                                         \
  X(PaperSize, kPaperSize) X(PaperLength, kPaperLength) X(PaperWidth, kPaperWidth) X(Scale, kScale) X(                 \
      Copies, kCopies) X(DefaultSource, kDefaultSource) X(PrintQuality, kPrintQuality) X(Color, kColor)                \
      X(Duplex, kDuplex) X(YResolution, kYResolution) X(TTOption, kTTOption) X(Collate, kCollate) X(                   \
          PagesPerSheet, kPagesPerSheet) X(MarginFlags, kMarginFlags) X(ScaleFlags, kScaleFlags)                       \
          X(ScalePercent, kScalePercent) X(UserSizeUnit, kUserSizeUnit) X(ResolutionX, kResolutionX) X(                \
              ResolutionY, kResolutionY) X(OutputPaper, kOutputPaper) X(RenderDpiX, kRenderDpiX)                       \
              X(RenderDpiY, kRenderDpiY) X(WatermarkIndex, kWatermarkIndex) X(                                         \
                  WatermarkPosition, kWatermarkPosition) X(WatermarkOn, kWatermarkOn) X(WatermarkSize, kWatermarkSize) \
                  X(WatermarkAspectValue, kWatermarkAspect) X(PaperIndex, kPaperIndex) X(SourceIndex, kSourceIndex) X( \
                      SelectMode, kSelectMode) X(UserWidth, kUserWidth) X(UserLength, kUserLength)                     \
                      X(BindingEdge, kBindingEdge) X(BindingUnit, kBindingUnit) X(                                     \
                          SettingId, Setting(devdata::setting::kId)) X(SettingKind, Setting(devdata::setting::kKind))  \
                          X(SettingQuality, Setting(devdata::setting::kQuality))                                       \
                              X(SettingValue6, Setting(devdata::setting::kValue6))                                     \
                                  X(SettingModeIndex, Setting(devdata::setting::kModeIndex))                           \
                                      X(SettingMediaIndex, Setting(devdata::setting::kMediaIndex)) X(                  \
                                          SettingResolutionMode, Setting(devdata::setting::kResolutionMode))           \
                                          X(SettingColour, Setting(devdata::setting::kColour)) X(                      \
                                              SettingModeOption, Setting(devdata::setting::kModeOption))               \
                                              X(SettingInkSet, Setting(devdata::setting::kInkSet)) X(                  \
                                                  SettingHalftone, Setting(devdata::setting::kHalftone))               \
                                                  X(SettingColourMode, Setting(devdata::setting::kColourMode)) X(      \
                                                      SettingColourModeSub, Setting(devdata::setting::kColourModeSub)) \
                                                      X(SettingAdjust0, Setting(devdata::setting::kAdjust0))           \
                                                          X(SettingGamma, Setting(devdata::setting::kGamma)) X(        \
                                                              SettingValue46, Setting(devdata::setting::kValue46))     \
                                                              X(SettingValue48, Setting(devdata::setting::kValue48))

// Unsigned, so a word with its top bit set stays positive when it widens to int: 0x8000 reads as
// 32768 here and would read as -32768 in the signed list.
#define QUILLENT_DEVMODE_U16(X)                                                                                       \
  X(SpecVersion, kSpecVersion)                                                                                        \
  X(DriverVersion, kDriverVersion) X(DmSize, kDmSize) X(DriverExtra, kDriverExtra) X(LogPixels, kLogPixels)           \
      X(Version, kVersion) X(TwoUpFlags, kTwoUpFlags) X(SourceOption, kSourceOption) X(Rotate180, kRotate180)         \
          X(OptionBits, kOptionBits) X(BidiFlags, kBidiFlags) X(PrintFlags, kPrintFlags) X(Reserved484, kReserved484) \
              X(BindingMargin, kBindingMargin) X(SettingFeatureBits, Setting(devdata::setting::kFeatureBits))         \
                  X(SettingFeatureBits2, Setting(devdata::setting::kFeatureBits2))                                    \
                      X(SettingFlags66, Setting(devdata::setting::kFlags66))                                          \
                          X(SettingFlags68, Setting(devdata::setting::kFlags68))

// A value with bit 31 set stays a large positive number. Comparing one of these with an int
// converts the int to unsigned first, so a negative int would compare as huge.
#define QUILLENT_DEVMODE_U32(X)                                                                                 \
  X(Fields, kFields)                                                                                            \
  X(BitsPerPel, kBitsPerPel) X(PelsWidth, kPelsWidth) X(PelsHeight, kPelsHeight) X(DisplayFlags, kDisplayFlags) \
      X(DisplayFrequency, kDisplayFrequency) X(ICMMethod, kICMMethod) X(ICMIntent, kICMIntent)                  \
          X(MediaType, kMediaType) X(DitherType, kDitherType) X(Reserved1, kReserved1) X(Reserved2, kReserved2)

// Signed, because computed geometry can fall below zero: MarginShift, for one, is derived from a
// right margin minus a left one.
#define QUILLENT_DEVMODE_I32(X)                                                                      \
  X(LayoutOrder, kLayoutOrder)                                                                       \
  X(PosterFlags, kPosterFlags) X(RenderExtentY, kRenderExtentY) X(RenderExtentX, kRenderExtentX)     \
      X(PaperWidthDots, kPaperWidthDots) X(PaperHeightDots, kPaperHeightDots) X(DocWidth, kDocWidth) \
          X(DocHeight, kDocHeight) X(MarginShift, kMarginShift) X(Reserved356, kReserved356)         \
              X(SettingOptionA, Setting(devdata::setting::kOptionA))                                 \
                  X(SettingOptionB, Setting(devdata::setting::kOptionB))                             \
                      X(SettingOptionC, Setting(devdata::setting::kOptionC))                         \
                          X(SettingOptionFlag, Setting(devdata::setting::kOptionFlag))

// One byte has no byte order, so these fields are read and written by plain indexing instead of
// through the devdata helpers.
#define QUILLENT_DEVMODE_U8(X) X(Folded, kFolded) X(Reserved491, kReserved491)

// Four i32: left, top, right, bottom (the adjustment words are three).
#define QUILLENT_DEVMODE_I32N(X)                                                                  \
  X(Margins, kMargins, 4)                                                                         \
  X(BindingAdd, kBindingAdd, 4) X(DocMargins, kDocMargins, 4) X(WatermarkRect, kWatermarkRect, 4) \
      X(SettingAdjust, Setting(devdata::setting::kAdjust), 3)

// The third column is the whole field in bytes, terminator included, so a text may have one
// character less. SettingName lies in the settings record and brings that record's own size.
#define QUILLENT_DEVMODE_TEXT(X)                                                                    \
  X(DeviceName, kDeviceName, devmode::kNameSize)                                                    \
  X(FormName, kFormName, devmode::kNameSize) X(ModuleTag16, kModuleTag16, devmode::kNameSize)       \
      X(ModuleTag32, kModuleTag32, devmode::kNameSize) X(ModelName, kModelName, devmode::kNameSize) \
          X(SettingName, Setting(devdata::setting::kName), devdata::setting::kNameSize)

// Holds nothing but a borrowed pointer. Each getter decodes the bytes at the time of the call, so
// a store shows in the next read, and also in every other view over the same buffer. Copying a
// view therefore does not copy the DEVMODE; to try out values without changing the original, copy
// the bytes first and put a new view on the copy.
class DevModeView {
 public:
  // `bytes` holds devmode::kSize bytes and outlives the view.
  explicit DevModeView(uint8_t* bytes) : dm_(bytes) {}

  // Writes through this pointer bypass the typed stores, so the caller must keep to the field
  // offsets, the byte order and the buffer's length.
  uint8_t* bytes() { return dm_; }
  // The const overload keeps a const view from handing out writable bytes, which the member's own
  // type would not prevent.
  const uint8_t* bytes() const { return dm_; }

// Makes the two members of one row. X(Copies, kCopies) in the signed 16-bit list becomes int16_t
// Copies() const, which calls devdata::GetI16(dm_, devmode::kCopies), and void
// StoreCopies(int16_t), which calls PutI16 at the same offset. Type, get and put must agree in
// width and sign.
#define QUILLENT_FIELD(Name, at, Type, get, put)               \
  Type Name() const { return devdata::get(dm_, devmode::at); } \
  void Store##Name(Type v) { devdata::put(dm_, devmode::at, v); }
// These wrappers fix type and helper pair for one list each, so that a row needs only name and
// offset. They are undefined again after use to keep them out of the files that include this
// header.
#define QUILLENT_I16(Name, at) QUILLENT_FIELD(Name, at, int16_t, GetI16, PutI16)
#define QUILLENT_U16(Name, at) QUILLENT_FIELD(Name, at, uint16_t, GetU16, PutU16)
#define QUILLENT_U32(Name, at) QUILLENT_FIELD(Name, at, uint32_t, GetU32, PutU32)
#define QUILLENT_I32(Name, at) QUILLENT_FIELD(Name, at, int32_t, GetI32, PutI32)
  // A name may stand in one list only: two getters that differ just in their return type do not
  // compile.
  QUILLENT_DEVMODE_I16(QUILLENT_I16)
  QUILLENT_DEVMODE_U16(QUILLENT_U16)
  QUILLENT_DEVMODE_U32(QUILLENT_U32)
  QUILLENT_DEVMODE_I32(QUILLENT_I32)
#undef QUILLENT_I16
#undef QUILLENT_U16
#undef QUILLENT_U32
#undef QUILLENT_I32
#undef QUILLENT_FIELD

#define QUILLENT_U8(Name, at)                       \
  uint8_t Name() const { return dm_[devmode::at]; } \
  void Store##Name(uint8_t v) { dm_[devmode::at] = v; }
  QUILLENT_DEVMODE_U8(QUILLENT_U8)
#undef QUILLENT_U8

#define QUILLENT_I32N(Name, at, n)                                                                       \
  void Name(int32_t out[n]) const {                                                                      \
    for (int i = 0; i < n; ++i) out[i] = devdata::GetI32(dm_, devmode::at + 4 * static_cast<size_t>(i)); \
  }                                                                                                      \
  void Store##Name(const int32_t v[n]) {                                                                 \
    for (int i = 0; i < n; ++i) devdata::PutI32(dm_, devmode::at + 4 * static_cast<size_t>(i), v[i]);    \
  }
  QUILLENT_DEVMODE_I32N(QUILLENT_I32N)
#undef QUILLENT_I32N

  // Text fields: the getter stops at the first NUL or at the field's end, so
  // a field without terminator never runs into its neighbour; the store takes
  // a text of at most size - 1 characters (the rest of the field is zeroed)
  // and refuses a longer one, leaving the field as it was.
#define QUILLENT_TEXT(Name, at, size)                              \
  std::string Name() const { return ReadText(devmode::at, size); } \
  bool Store##Name(const char* text) { return WriteText(devmode::at, size, text); }
  QUILLENT_DEVMODE_TEXT(QUILLENT_TEXT)
#undef QUILLENT_TEXT

  // The 86-byte settings record at 392.
  const uint8_t* settings() const { return dm_ + devmode::kSettings; }
  // Points into the view's own buffer, not at a copy, so a write here changes the DEVMODE at once.
  uint8_t* settings() { return dm_ + devmode::kSettings; }

  // Single bits of the flag words.
  void ChangePrintFlags(uint16_t mask, bool on) { StorePrintFlags(Bits(PrintFlags(), mask, on)); }
  // Reads the word, changes the bits of the mask and stores it back, so the other bits survive. A
  // mask may name several bits; they are then all set or all cleared together.
  void ChangeOptionBits(uint16_t mask, bool on) { StoreOptionBits(Bits(OptionBits(), mask, on)); }
  void ChangeFeatureBits(uint16_t mask, bool on) { StoreSettingFeatureBits(Bits(SettingFeatureBits(), mask, on)); }
  void ChangeFeatureBits2(uint16_t mask, bool on) { StoreSettingFeatureBits2(Bits(SettingFeatureBits2(), mask, on)); }

 private:
  // With word 0x0204 and mask 0x0200, on gives 0x0204 again and off gives 0x0004. Setting a bit
  // that is set, or clearing one that is clear, changes nothing.
  static uint16_t Bits(uint16_t word, uint16_t mask, bool on) {
    // Both operands are promoted to int, so ~mask has its upper 16 bits set; the AND with word
    // removes them, and the cast loses nothing.
    return static_cast<uint16_t>(on ? (word | mask) : (word & ~mask));
  }
  // A field without a NUL gives `size` characters, one more than WriteText accepts for the same
  // field, so such a text cannot be stored back unshortened.
  std::string ReadText(size_t at, size_t size) const {
    size_t n = 0;
    while (n < size && dm_[at + n]) ++n;
    // The length is passed explicitly because the bytes need not hold a terminator.
    return std::string(reinterpret_cast<const char*>(dm_ + at), n);
  }
  // A null text counts as an empty one: it clears the field and returns true. The text must not
  // point into the field itself, which is zeroed before the copy.
  bool WriteText(size_t at, size_t size, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    // Tested before the first write, so that a refusal leaves the old text whole. `size` must be
    // at least 1, since size - 1 is unsigned and would wrap at 0.
    if (n > size - 1) return false;
    // Zeroing the whole field supplies the terminator and removes the tail of a longer earlier
    // text.
    std::memset(dm_ + at, 0, size);
    // With n = 0 the text may be null, and memcpy must not be given a null pointer.
    if (n) std::memcpy(dm_ + at, text, n);
    return true;
  }

  // Borrowed: the view neither allocates nor frees these bytes.
  uint8_t* dm_;
};

}  // namespace quillent
