// The driver package's lookup of numbered driver items per printer, bound by
// ordinal. Strings it returns belong to the handle and stay valid until the
// handle is closed.
#pragma once

#include "platform/win32.h"

typedef void* HDRIVERITEMS;

// 0 = opened; non-zero = failure. The model name may be null.
typedef int(WINAPI* DriverItemsOpenProc)(HDRIVERITEMS* out, const char* printer, const char* model);
// A NUL-terminated string, or null when the item is missing.
typedef const char*(WINAPI* DriverItemsGetStringProc)(HDRIVERITEMS items, int id);
// `count` NUL-terminated strings laid end to end, or null when missing.
typedef const char*(WINAPI* DriverItemsGetListProc)(HDRIVERITEMS items, int id, int* count);
typedef void(WINAPI* DriverItemsCloseProc)(HDRIVERITEMS items);

inline constexpr WORD kOrdinalDriverItemsOpen = 10;
inline constexpr WORD kOrdinalDriverItemsGetString = 11;
inline constexpr WORD kOrdinalDriverItemsGetList = 12;
inline constexpr WORD kOrdinalDriverItemsClose = 13;

// The file the driver package installs in the system directory.
inline constexpr char kDriverItemsLibrary[] = "SORVENIC.DLL";

// Items the system reads (file names without extension unless said).
enum DriverItemId : int {
  kItemResourceModules = 1,   // list: resource modules of the raster output
  kItemWatermarkModule = 2,
  kItemHelpFile = 3,
  kItemModelSubkey = 11,
  kItemPhotoData = 17,        // photo-correction data library
  kItemPropertiesLibrary = 19,
  kItemUiResources = 20,
  kItemRasterOutput = 21,     // raster-output library (replay option 28 = 0)
  kItemColourLibrary = 22,
  kItemRasterEngine = 23,
  kItemOption20Library = 25,
  kItemUserPaperBase = 28,
  kItemModelInfoBase = 29,
  kItemPrintProcessorName = 30,  // the driver package's print processor (a name, compared as it is)
  kItemReplayLibrary = 31,
  kItemRasterOutputAlt = 32,  // raster-output library (replay option 28 = 1)
};
