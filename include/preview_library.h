// The outside preview library as the spool manager binds it: its two entries,
// bound by name, and the table of callbacks through which it asks the spool
// manager about the job and has pages drawn. Entries and callbacks use the
// caller-cleans convention. Records are packed little-endian; those that
// hold pointers keep the 32-bit layout on a 32-bit build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// What every callback receives first: the spool manager's own context.
struct PreviewContextTag;
typedef PreviewContextTag* HPREVIEWCONTEXT;

// Four texts of 260 bytes: the watermark file, the file of the library of
// driver item 25, the user-interface resource library, the help file base.
struct PreviewNames {
  char watermark_file[260];
  char option_library[260];
  char ui_library[260];
  char help_base[260];
};
static_assert(sizeof(PreviewNames) == 1040);
static_assert(offsetof(PreviewNames, help_base) == 780);

inline constexpr uint32_t kPreviewJobInfoSize = 1608;

// The job and one of its pages.
struct PreviewJobInfo {
  uint32_t size;             // 1608
  uint32_t reserved0;        // 0
  int32_t copies;            // as read at job start
  int32_t resolution;        // the larger of the sheet's x and y resolution
  int32_t layout_number;     // pages per sheet, 1, or minus the poster tiles
  int32_t reverse_order;     // as read at job start
  char document_name[260];
  char output_name[260];     // the file the job prints to, else the port
  char empty[260];
  char printer_name[260];
  uint8_t zero[520];
  int32_t paired;            // 1 when paired printing is on
  int32_t reserved1;         // 0
  int32_t monochrome;        // 1 when the sheet prints in black only
  int32_t mirrored;
  int32_t layout_kind;       // 1 for layout code 2, 2 for layout code 1, else 0
  int32_t layout_flag;       // 1 for layout codes 1, 2, 4 and 5
};
static_assert(sizeof(PreviewJobInfo) == kPreviewJobInfoSize);
static_assert(offsetof(PreviewJobInfo, document_name) == 24);
static_assert(offsetof(PreviewJobInfo, output_name) == 284);
static_assert(offsetof(PreviewJobInfo, empty) == 544);
static_assert(offsetof(PreviewJobInfo, printer_name) == 804);
static_assert(offsetof(PreviewJobInfo, zero) == 1064);
static_assert(offsetof(PreviewJobInfo, paired) == 1584);
static_assert(offsetof(PreviewJobInfo, layout_flag) == 1604);

// Where a page lies on its sheet; lengths in dots of the higher resolution.
struct PreviewRect {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(PreviewRect) == 16);

struct PreviewPageLayout {
  int32_t width;   // of the sheet
  int32_t height;
  PreviewRect printable;
  PreviewRect frames[4];  // placements 0-3: the sheet's pages, or the tile
  PreviewRect images[4];
  int32_t placement;      // 1; a poster tile's placement word
  int32_t reserved156;    // 0
  int32_t reserved160;    // 0
  int32_t tile_extent;    // a poster tile's word at byte 96 less its overlap
  int32_t overlap;        // a poster tile's overlap
  uint32_t flags;         // kPreviewTurned, kPreviewMirrorFlag, kPreviewAutoRotated
};
static_assert(sizeof(PreviewPageLayout) == 176);
static_assert(offsetof(PreviewPageLayout, frames) == 24);
static_assert(offsetof(PreviewPageLayout, images) == 88);
static_assert(offsetof(PreviewPageLayout, placement) == 152);
static_assert(offsetof(PreviewPageLayout, tile_extent) == 164);
static_assert(offsetof(PreviewPageLayout, overlap) == 168);
static_assert(offsetof(PreviewPageLayout, flags) == 172);

inline constexpr uint32_t kPreviewTurned = 0x1;
inline constexpr uint32_t kPreviewMirrorFlag = 0x2;
inline constexpr uint32_t kPreviewAutoRotated = 0x4;

// A page's frame: kind 0 with the printable area, kind 1 with the watermark's
// place; then the frame of placement 0.
struct PreviewPageFrame {
  int32_t kind;
  PreviewRect area;
  PreviewRect frame;
};
static_assert(sizeof(PreviewPageFrame) == 36);

inline constexpr size_t kPreviewWatermarkRecordSize = 808;

// The job's watermark record, its 16-bit companion and six zero bytes. The
// record starts with its signed 16-bit index (-1: no watermark).
struct PreviewWatermark {
  uint8_t record[kPreviewWatermarkRecordSize];
  uint16_t companion;
  uint8_t zero[6];
};
static_assert(sizeof(PreviewWatermark) == 816);
static_assert(offsetof(PreviewWatermark, companion) == 808);

// One picture to draw: a buffer that receives a 40-byte BITMAPINFOHEADER and
// the pixels (24-bit B, G, R, rows top-down padded to 4 bytes).
struct PreviewBitmapSlot {
  void* buffer;
  uint32_t size;         // of the buffer; the needed size is written back here
  const int32_t* skip;   // null or pointing to 0: draw
  uint32_t reserved;
};

inline constexpr int kPreviewMaxZoom = 10000;  // the sheet's own resolution

// The callbacks, in table order.
typedef void(WINAPIV* PreviewEndProc)(HPREVIEWCONTEXT, int32_t print);
typedef int32_t(WINAPIV* PreviewGetNamesProc)(HPREVIEWCONTEXT, PreviewNames*);
typedef int32_t(WINAPIV* PreviewGetFirstPageInfoProc)(HPREVIEWCONTEXT, PreviewJobInfo*);
typedef int32_t(WINAPIV* PreviewGetPageLayoutProc)(HPREVIEWCONTEXT, int32_t page, PreviewPageLayout*);
typedef int32_t(WINAPIV* PreviewMarkPageProc)(HPREVIEWCONTEXT, int32_t page, int32_t value);
typedef int32_t(WINAPIV* PreviewAnswerOneProc)(HPREVIEWCONTEXT, int32_t);
typedef int32_t(WINAPIV* PreviewZeroPairProc)(HPREVIEWCONTEXT, int32_t, int32_t*, int32_t*);
typedef int32_t(WINAPIV* PreviewGetPageFrameProc)(HPREVIEWCONTEXT, int32_t page, int32_t kind, int32_t,
                                                   PreviewPageFrame*);
typedef int32_t(WINAPIV* PreviewAnswerZeroProc)(HPREVIEWCONTEXT);
typedef int32_t(WINAPIV* PreviewGetWatermarkProc)(HPREVIEWCONTEXT, PreviewWatermark*);
typedef int32_t(WINAPIV* PreviewSetWatermarkProc)(HPREVIEWCONTEXT, const PreviewWatermark*);
typedef int32_t(WINAPIV* PreviewDrawPageProc)(HPREVIEWCONTEXT, int32_t page, int32_t count, PreviewBitmapSlot*,
                                               PreviewRect area, int32_t zoom);
typedef int32_t(WINAPIV* PreviewCreateContextProc)(HPREVIEWCONTEXT, HPREVIEWCONTEXT* out);
typedef int32_t(WINAPIV* PreviewDestroyContextProc)(HPREVIEWCONTEXT);
typedef void(WINAPIV* PreviewStopDrawingProc)(HPREVIEWCONTEXT);
typedef int32_t(WINAPIV* PreviewGetProgressProc)(HPREVIEWCONTEXT, int32_t* pair);
typedef int32_t(WINAPIV* PreviewGetPageInfoProc)(HPREVIEWCONTEXT, int32_t page, PreviewJobInfo*);
typedef int32_t(WINAPIV* PreviewDrawPageExProc)(HPREVIEWCONTEXT, int32_t page, int32_t count, PreviewBitmapSlot*,
                                                 PreviewRect area, int32_t zoom, int32_t poster);

inline constexpr uint32_t kPreviewTableVersion = 106;

struct PreviewCallbacks {
  uint32_t version;  // 106
  PreviewEndProc end;
  PreviewGetNamesProc get_names;
  PreviewGetFirstPageInfoProc get_first_page_info;
  PreviewGetPageLayoutProc get_page_layout;
  PreviewMarkPageProc mark_page;
  PreviewAnswerOneProc answer_one;
  PreviewZeroPairProc zero_pair;
  PreviewGetPageFrameProc get_page_frame;
  PreviewAnswerZeroProc answer_zero;
  PreviewGetWatermarkProc get_watermark;
  PreviewSetWatermarkProc set_watermark;
  PreviewDrawPageProc draw_page;
  PreviewCreateContextProc create_context;
  PreviewDestroyContextProc destroy_context;
  PreviewStopDrawingProc stop_drawing;
  PreviewGetProgressProc get_progress;
  PreviewGetPageInfoProc get_page_info;
  PreviewDrawPageExProc draw_page_ex;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PreviewBitmapSlot) == 16);
static_assert(offsetof(PreviewBitmapSlot, size) == 4);
static_assert(offsetof(PreviewBitmapSlot, skip) == 8);
static_assert(offsetof(PreviewBitmapSlot, reserved) == 12);
static_assert(sizeof(PreviewCallbacks) == 4 + 18 * 4);
static_assert(offsetof(PreviewCallbacks, end) == 4);
static_assert(offsetof(PreviewCallbacks, get_page_frame) == 4 + 7 * 4);
static_assert(offsetof(PreviewCallbacks, draw_page) == 4 + 11 * 4);
static_assert(offsetof(PreviewCallbacks, draw_page_ex) == 4 + 17 * 4);
#endif

// The library's two entries, bound by these names.
inline constexpr char kInitPreviewName[] = "InitPreview";
inline constexpr char kStartPreviewName[] = "StartPreview";
// Returns the preview window, or null.
typedef HWND(WINAPIV* InitPreviewProc)(HPREVIEWCONTEXT context, const PreviewCallbacks* table, int32_t flag,
                                       const char* ui_library, const char* ui_library_again);
// Runs the preview until the user leaves it.
typedef void(WINAPIV* StartPreviewProc)();

// Messages to the preview window.
inline constexpr UINT kPreviewPageCountMessage = WM_USER + 10;  // wParam pages known; -1, -1: all known
inline constexpr WPARAM kPreviewCloseCommand = 32086;             // WM_COMMAND
