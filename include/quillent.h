// The print-properties library as its callers bind it: every export by
// ordinal, with the argument forms. Callers hold property handles only; the
// block behind a handle is the library's own.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "records/setup_records.h"

// A property handle: a movable global-memory block, locked per call.
typedef HGLOBAL HPROPERTIES;

// Property block and file.
typedef HPROPERTIES(WINAPI* CreatePrintPropertiesProc)(const char* path);
typedef int(WINAPI* ReleasePrintPropertiesProc)(HPROPERTIES properties);
typedef int(WINAPI* IsSamePropertyProc)(HPROPERTIES a, HPROPERTIES b, int unused);
typedef int(WINAPI* GetDevModePropertyProc)(HPROPERTIES properties, void* out);
typedef HPROPERTIES(WINAPI* CopyPrintPropertiesProc)(HPROPERTIES properties);

// Replay options: the value's size in bytes, or -1 for an option not served.
typedef int(WINAPI* GetReplayOptionProc)(HPROPERTIES properties, int option, int kind, void* out, int size);
typedef int(WINAPI* SetReplayOptionProc)(HPROPERTIES properties, int option, int unused, const void* in,
                                          int unused_size);

// Paper names and the automatic rotation (cdecl, over the locked block).
typedef int(WINAPI* GetPaperStringProc)(HPROPERTIES properties, int type, char* out, int unused);
typedef int(WINAPIV* DoAutoRotateProc)(void* locked_block);

// Set-up records.
typedef void*(WINAPI* CreateStructProc)(HPROPERTIES properties, int kind);
typedef int(WINAPI* GetStructProc)(HPROPERTIES properties, int kind, void* record);
typedef int(WINAPI* DestroyStructProc)(HPROPERTIES properties, int kind, void* record);

// Device-data queries and settings, made by callers outside the system over a
// context of their own (the records are in records/device_queries.h).
typedef int(WINAPI* OvddGetOrgDevModeProc)(const void* context, void* devmode_out);
typedef int(WINAPI* OvddGetDrivInfoProc)(const void* context, void* record);
typedef int(WINAPI* OvddGetCmdLevelProc)(const void* context, int id);
typedef int(WINAPI* OvddGetRangeProc)(void* context, int id, void* out);
typedef int(WINAPI* OvddGetDataProc)(void* context, int id, void* out);
typedef int(WINAPI* OvddSetDataProc)(void* context, int id, LPARAM value);

namespace quillent_ordinal {
inline constexpr WORD kCreatePrintProperties = 200;
inline constexpr WORD kReleasePrintProperties = 201;
inline constexpr WORD kIsSameProperty = 202;
inline constexpr WORD kGetDevModeProperty = 203;
inline constexpr WORD kGetReplayOption = 204;
inline constexpr WORD kSetReplayOption = 205;
inline constexpr WORD kGetPaperString = 206;
inline constexpr WORD kDoAutoRotate = 207;
inline constexpr WORD kCopyPrintProperties = 208;
inline constexpr WORD kCreateStruct = 220;
inline constexpr WORD kGetStruct = 221;
inline constexpr WORD kDestroyStruct = 222;
inline constexpr WORD kOvddGetOrgDevMode = 300;
inline constexpr WORD kOvddGetDrivInfo = 301;
inline constexpr WORD kOvddGetCmdLevel = 302;
inline constexpr WORD kOvddGetRange = 303;
inline constexpr WORD kOvddGetData = 304;
inline constexpr WORD kOvddSetData = 305;
}  // namespace quillent_ordinal

// The size of the DEVMODE that Get_DevModeProperty copies out.
inline constexpr int kDevModePropertySize = 498;
// The selected-watermark form of replay options 15 and 4.
inline constexpr int kWatermarkOptionSize = 814;
