// Resource ids of the spool manager: its dialogs and their controls, icons,
// the bitmap of the picture button and the string table. The user-interface
// resource library uses the same ids; the program's own resources serve
// whenever the library or one of its resources is missing.
#pragma once

namespace varnokel::res {

// Dialogs and their controls.
inline constexpr int kAboutDialog = 30010;
inline constexpr int kAboutText1 = 30011;
inline constexpr int kAboutText2 = 30012;
inline constexpr int kJobListDialog = 30020;
inline constexpr int kCancelButton = 30021;
inline constexpr int kPauseButton = 30022;
inline constexpr int kRestartButton = 30023;
inline constexpr int kHelpButton = 30024;
inline constexpr int kPictureButton = 30025;
inline constexpr int kJobListView = 30026;

// Icons of the list's rows and of the dialog, and the picture's bitmap.
inline constexpr int kIconActive = 30000;
inline constexpr int kIconPaused = 30001;
inline constexpr int kIconQueued = 30002;
inline constexpr int kIconPrinterError = 30003;
inline constexpr int kIconDialog = 30004;
inline constexpr int kPictureBitmap = 30005;

// Strings.
inline constexpr int kStrAboutItem = 30100;
inline constexpr int kStrColumnDocument = 30101;
inline constexpr int kStrColumnPaper = 30102;
inline constexpr int kStrColumnStatus = 30103;
inline constexpr int kStrColumnProgress = 30104;
inline constexpr int kStrColumnStarted = 30105;
inline constexpr int kStrTipList = 30106;
inline constexpr int kStrTipCancel = 30107;
inline constexpr int kStrTipPause = 30108;
inline constexpr int kStrTipRestart = 30109;
inline constexpr int kStrTipHelp = 30110;
inline constexpr int kStrCloseQuestion = 30111;
inline constexpr int kStrAboutText1 = 30112;
inline constexpr int kStrAboutText2 = 30113;
inline constexpr int kStrAboutCaption = 30114;
inline constexpr int kStrStatusActive = 30115;
inline constexpr int kStrStatusDeleting = 30117;
inline constexpr int kStrStatusQueued = 30118;
inline constexpr int kStrStatusPaused = 30119;
inline constexpr int kStrStatusRestart = 30121;
inline constexpr int kStrStatusPrinterError = 30122;
inline constexpr int kStrProgress = 30123;
inline constexpr int kStrCloseCaption = 30124;
inline constexpr int kStrPrintFileFilter = 30125;
inline constexpr int kStrPrintFileTitle = 30126;

}  // namespace varnokel::res
