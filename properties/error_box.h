// The library's one way of showing an error: a box without owner, caption
// "UI DLL Message", error icon. The texts are the library's own.
#pragma once

namespace quillent {

inline constexpr char kErrorCaption[] = "UI DLL Message";
inline constexpr char kNoCfgData[] = "Not Exist cfg data. Please install again.";
inline constexpr char kNoDatData[] = "Not Exist dat data. Please install again.";
inline constexpr char kCfgVersionError[] = "Version Error of cfg data. Please install again.";
inline constexpr char kDatVersionError[] = "Version Error of dat data. Please install again.";
inline constexpr char kUcfVersionError[] = "Version Error of ucf file";
inline constexpr char kWatVersionError[] = "Version Error of wat file";

void ShowErrorBox(const char* text);

}  // namespace quillent
