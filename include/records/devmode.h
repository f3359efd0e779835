// The driver's DEVMODE: a 148-byte public DEVMODEA followed by the driver's
// 350-byte private part, 498 bytes in all, packed little-endian. It lies in
// the property block and in the property files the front end writes; the
// properties library reads and writes it only through these byte offsets
// (every offset counts from the first byte, in the private part too).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/device_data.h"

namespace devmode {

inline constexpr size_t kPublicSize = 148;
inline constexpr size_t kPrivateSize = 350;
inline constexpr size_t kSize = kPublicSize + kPrivateSize;
static_assert(kSize == 498, "public and private part");

inline constexpr size_t kNameSize = 32;  // every text field of the DEVMODE

// Public part.
inline constexpr size_t kDeviceName = 0;      // char[32]
inline constexpr size_t kSpecVersion = 32;    // u16
inline constexpr size_t kDriverVersion = 34;  // u16
inline constexpr size_t kDmSize = 36;         // u16, 148
inline constexpr size_t kDriverExtra = 38;    // u16, 350
inline constexpr size_t kFields = 40;         // u32
inline constexpr size_t kOrientation = 44;    // i16, 1 portrait, 2 landscape
inline constexpr size_t kPaperSize = 46;      // i16 paper id
inline constexpr size_t kPaperLength = 48;    // i16, 0.1 mm
inline constexpr size_t kPaperWidth = 50;     // i16, 0.1 mm
inline constexpr size_t kScale = 52;
inline constexpr size_t kCopies = 54;
inline constexpr size_t kDefaultSource = 56;  // i16 source id
inline constexpr size_t kPrintQuality = 58;   // i16 x dpi
inline constexpr size_t kColor = 60;          // i16, 1 mono, 2 colour
inline constexpr size_t kDuplex = 62;         // i16, 1 simplex, 2/3 two-sided
inline constexpr size_t kYResolution = 64;
inline constexpr size_t kTTOption = 66;
inline constexpr size_t kCollate = 68;
inline constexpr size_t kFormName = 70;     // char[32]
inline constexpr size_t kLogPixels = 102;   // u16
inline constexpr size_t kBitsPerPel = 104;  // u32
inline constexpr size_t kPelsWidth = 108;
inline constexpr size_t kPelsHeight = 112;
inline constexpr size_t kDisplayFlags = 116;
inline constexpr size_t kDisplayFrequency = 120;
inline constexpr size_t kICMMethod = 124;  // u32
inline constexpr size_t kICMIntent = 128;
inline constexpr size_t kMediaType = 132;
inline constexpr size_t kDitherType = 136;
inline constexpr size_t kReserved1 = 140;
inline constexpr size_t kReserved2 = 144;

// Private part.
inline constexpr size_t kModuleTag16 = 148;    // char[32] "DLLName16=..."
inline constexpr size_t kModuleTag32 = 180;    // char[32] "DLLName32=..."
inline constexpr size_t kModelName = 212;      // char[32]
inline constexpr size_t kVersion = 244;        // u16, 1024
inline constexpr size_t kPagesPerSheet = 246;  // i16 layout: 1, N-up n >= 2, poster -1..-3
inline constexpr size_t kTwoUpFlags = 248;     // u16
inline constexpr size_t kLayoutOrder = 250;    // i32
inline constexpr size_t kPosterFlags = 254;    // i32
inline constexpr size_t kSourceOption = 258;   // u16
inline constexpr size_t kRotate180 = 260;      // u16
inline constexpr size_t kMarginFlags = 262;    // i16
inline constexpr size_t kScaleFlags = 264;     // i16
inline constexpr size_t kScalePercent = 266;   // i16
inline constexpr size_t kUserSizeUnit = 268;   // i16, 1 = 0.1 mm, 2 = 0.01 inch
inline constexpr size_t kResolutionX = 270;    // i16 page resolution
inline constexpr size_t kResolutionY = 272;
inline constexpr size_t kOutputPaper = 274;      // i16 paper id
inline constexpr size_t kRenderExtentY = 276;    // i32
inline constexpr size_t kRenderExtentX = 280;    // i32
inline constexpr size_t kRenderDpiX = 284;       // i16
inline constexpr size_t kRenderDpiY = 286;       // i16
inline constexpr size_t kPaperWidthDots = 288;   // i32
inline constexpr size_t kPaperHeightDots = 292;  // i32
inline constexpr size_t kMargins = 296;          // i32 x4 left, top, right, bottom
inline constexpr size_t kBindingAdd = 312;       // i32 x4
inline constexpr size_t kDocWidth = 328;         // i32
inline constexpr size_t kDocHeight = 332;        // i32
inline constexpr size_t kDocMargins = 336;       // i32 x4
inline constexpr size_t kMarginShift = 352;      // i32
inline constexpr size_t kReserved356 = 356;      // i32
inline constexpr size_t kWatermarkIndex = 360;   // i16
inline constexpr size_t kWatermarkPosition = 362;
inline constexpr size_t kWatermarkOn = 364;
inline constexpr size_t kWatermarkSize = 366;
inline constexpr size_t kWatermarkRect = 368;    // i32 x4, 1/10000 of the printable area
inline constexpr size_t kWatermarkAspect = 384;  // i16
inline constexpr size_t kPaperIndex = 386;       // i16
inline constexpr size_t kSourceIndex = 388;      // i16
inline constexpr size_t kSelectMode = 390;       // i16
inline constexpr size_t kSettings = 392;         // 86-byte settings record
inline constexpr size_t kOptionBits = 478;       // u16
inline constexpr size_t kBidiFlags = 480;        // u16
inline constexpr size_t kPrintFlags = 482;       // u16
inline constexpr size_t kReserved484 = 484;      // u16
inline constexpr size_t kUserWidth = 486;        // i16 in kUserSizeUnit
inline constexpr size_t kUserLength = 488;       // i16
inline constexpr size_t kFolded = 490;           // u8
inline constexpr size_t kReserved491 = 491;      // u8
inline constexpr size_t kBindingEdge = 492;      // i16
inline constexpr size_t kBindingMargin = 494;    // u16
inline constexpr size_t kBindingUnit = 496;      // i16, 0 = 0.01 inch, 1 = 0.1 mm

// A field of the settings record as it lies in the DEVMODE.
constexpr size_t Setting(size_t record_offset) { return kSettings + record_offset; }

inline constexpr uint16_t kPrivateVersion = 1024;

// Every field in order with its width: the list must tile the 498 bytes
// exactly, so that no offset above overlaps its neighbour or leaves a gap.
struct FieldSpan {
  size_t offset;
  size_t width;
  const char* name;
};
inline constexpr FieldSpan kLayout[] = {
    {kDeviceName, 32, "DeviceName"},
    {kSpecVersion, 2, "SpecVersion"},
    {kDriverVersion, 2, "DriverVersion"},
    {kDmSize, 2, "DmSize"},
    {kDriverExtra, 2, "DriverExtra"},
    {kFields, 4, "Fields"},
    {kOrientation, 2, "Orientation"},
    {kPaperSize, 2, "PaperSize"},
    {kPaperLength, 2, "PaperLength"},
    {kPaperWidth, 2, "PaperWidth"},
    {kScale, 2, "Scale"},
    {kCopies, 2, "Copies"},
    {kDefaultSource, 2, "DefaultSource"},
    {kPrintQuality, 2, "PrintQuality"},
    {kColor, 2, "Color"},
    {kDuplex, 2, "Duplex"},
    {kYResolution, 2, "YResolution"},
    {kTTOption, 2, "TTOption"},
    {kCollate, 2, "Collate"},
    {kFormName, 32, "FormName"},
    {kLogPixels, 2, "LogPixels"},
    {kBitsPerPel, 4, "BitsPerPel"},
    {kPelsWidth, 4, "PelsWidth"},
    {kPelsHeight, 4, "PelsHeight"},
    {kDisplayFlags, 4, "DisplayFlags"},
    {kDisplayFrequency, 4, "DisplayFrequency"},
    {kICMMethod, 4, "ICMMethod"},
    {kICMIntent, 4, "ICMIntent"},
    {kMediaType, 4, "MediaType"},
    {kDitherType, 4, "DitherType"},
    {kReserved1, 4, "Reserved1"},
    {kReserved2, 4, "Reserved2"},
    {kModuleTag16, 32, "ModuleTag16"},
    {kModuleTag32, 32, "ModuleTag32"},
    {kModelName, 32, "ModelName"},
    {kVersion, 2, "Version"},
    {kPagesPerSheet, 2, "PagesPerSheet"},
    {kTwoUpFlags, 2, "TwoUpFlags"},
    {kLayoutOrder, 4, "LayoutOrder"},
    {kPosterFlags, 4, "PosterFlags"},
    {kSourceOption, 2, "SourceOption"},
    {kRotate180, 2, "Rotate180"},
    {kMarginFlags, 2, "MarginFlags"},
    {kScaleFlags, 2, "ScaleFlags"},
    {kScalePercent, 2, "ScalePercent"},
    {kUserSizeUnit, 2, "UserSizeUnit"},
    {kResolutionX, 2, "ResolutionX"},
    {kResolutionY, 2, "ResolutionY"},
    {kOutputPaper, 2, "OutputPaper"},
    {kRenderExtentY, 4, "RenderExtentY"},
    {kRenderExtentX, 4, "RenderExtentX"},
    {kRenderDpiX, 2, "RenderDpiX"},
    {kRenderDpiY, 2, "RenderDpiY"},
    {kPaperWidthDots, 4, "PaperWidthDots"},
    {kPaperHeightDots, 4, "PaperHeightDots"},
    {kMargins, 16, "Margins"},
    {kBindingAdd, 16, "BindingAdd"},
    {kDocWidth, 4, "DocWidth"},
    {kDocHeight, 4, "DocHeight"},
    {kDocMargins, 16, "DocMargins"},
    {kMarginShift, 4, "MarginShift"},
    {kReserved356, 4, "Reserved356"},
    {kWatermarkIndex, 2, "WatermarkIndex"},
    {kWatermarkPosition, 2, "WatermarkPosition"},
    {kWatermarkOn, 2, "WatermarkOn"},
    {kWatermarkSize, 2, "WatermarkSize"},
    {kWatermarkRect, 16, "WatermarkRect"},
    {kWatermarkAspect, 2, "WatermarkAspect"},
    {kPaperIndex, 2, "PaperIndex"},
    {kSourceIndex, 2, "SourceIndex"},
    {kSelectMode, 2, "SelectMode"},
    {kSettings, devdata::setting::kSize, "Settings"},
    {kOptionBits, 2, "OptionBits"},
    {kBidiFlags, 2, "BidiFlags"},
    {kPrintFlags, 2, "PrintFlags"},
    {kReserved484, 2, "Reserved484"},
    {kUserWidth, 2, "UserWidth"},
    {kUserLength, 2, "UserLength"},
    {kFolded, 1, "Folded"},
    {kReserved491, 1, "Reserved491"},
    {kBindingEdge, 2, "BindingEdge"},
    {kBindingMargin, 2, "BindingMargin"},
    {kBindingUnit, 2, "BindingUnit"},
};

constexpr bool LayoutTiles(size_t from, size_t to) {
  size_t at = 0;
  for (const FieldSpan& f : kLayout) {
    if (f.offset < from || f.offset >= to) continue;
    if (at == 0) at = from;
    if (f.offset != at) return false;
    at += f.width;
  }
  return at == to;
}
static_assert(LayoutTiles(0, kPublicSize), "public part: 148 bytes without gaps");
static_assert(LayoutTiles(kPublicSize, kSize), "private part: 350 bytes without gaps");
static_assert(kSettings + devdata::setting::kSize == kOptionBits, "settings record at 392-477");
static_assert(Setting(devdata::setting::kName) + devdata::setting::kNameSize == kOptionBits, "name last");

}  // namespace devmode
