// The preview library's callbacks. Each is a plain function that the
// library may call from any of its threads; none lets an exception out
// into the library, and none writes through a pointer it was not given.
#include "preview/preview_callbacks.h"

#include <cstring>
#include <string>

#include "preview/preview_layout.h"
#include "preview/preview_pictures.h"
#include "preview/preview_queries.h"
#include "preview/preview_session.h"
#include "preview/preview_side.h"

namespace varnokel {
namespace {

constexpr size_t kWatermarkBlockRecord = 4;     // the record within the controller's 814-byte block
// The companion word sits right behind the record: 4 + 808 = 812, and its two bytes end the block.
// GetWatermark and SetWatermark both rely on these offsets and must change together.
constexpr size_t kWatermarkBlockCompanion = 812;

// Runs an entry's body, answering `failed` when it throws.
template <class Body>
int32_t Guarded(int32_t failed, Body body) {
  try {
    return body();
  } catch (...) {
    // The exception's kind is dropped here, so the library cannot tell a failure by exception from
    // an ordinary refusal that answers the same value.
    return failed;
  }
}

// Entries ask this once, before they read the job. A preview that ends later does not interrupt an
// entry already past the test.
bool Ended(PreviewContext& c) { return c.session().IsEnded(); }

// The field must have room for kPreviewTextSize bytes. A longer text is cut to one byte less,
// which leaves room for the terminator. Bytes behind the terminator are not touched, so callers
// clear the whole structure first.
void CopyField(char* field, const std::string& text) {
  const size_t limit = static_cast<size_t>(kPreviewTextSize) - 1;
  const size_t n = text.size() < limit ? text.size() : limit;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Pages count tiles across the sheets, from 1. With a one-tile sheet followed by a four-tile one,
// page 3 is sheet 1, tile 1, and when that sheet holds one page its layout number is -4.
int32_t JobInfo(PreviewContext& c, int32_t page, PreviewJobInfo* out) {
  if (!out || Ended(c) || page == 0) return 0;
  PreviewSide& side = c.side();
  int sheet = 0, tile = 0;
  if (!side.MapPreviewPage(page, &sheet, &tile)) return 0;
  PreviewQueries q(side);
  const PreviewJobValues job = side.GetPreviewJobValues();
  PreviewJobInfo info;
  // Clears padding, the tails of the text fields and whatever is not assigned below, so that no
  // stack bytes reach the library.
  std::memset(&info, 0, sizeof(info));
  info.size = kPreviewJobInfoSize;
  info.copies = job.copies;
  info.resolution = q.Resolution(sheet);
  info.layout_number = side.GetSheetLayoutNumber(sheet);
  info.reverse_order = job.reverse_order;
  CopyField(info.document_name,
            ControllerText([&](char* b, uint32_t* s) { return side.CopyDocumentName(b, s); }));
  CopyField(info.output_name,
            ControllerText([&](char* b, uint32_t* s) { return side.GetOutputName(false, b, s); }));
  CopyField(info.printer_name, ControllerText([&](char* b, uint32_t* s) { return side.GetPrinterName(b, s); }));
  // Either of bits 0 and 2 is enough: 0x1, 0x4 and 0x5 give 1, while 0x2 alone gives 0.
  info.paired = (job.paired_bits & (0x1 | 0x4)) ? 1 : 0;
  info.monochrome = q.IsMonochrome(sheet);
  info.mirrored = q.IsMirrored(sheet);
  const int code = q.LayoutCode(sheet);
  // Codes 1 and 2 change places on the way out, and any other code gives kind 0. The flag below
  // still tells codes 4 and 5 (kind 0, flag 1) from code 3 (kind 0, flag 0).
  info.layout_kind = code == 2 ? 1 : code == 1 ? 2 : 0;
  info.layout_flag = (code == 1 || code == 2 || code == 4 || code == 5) ? 1 : 0;
  // The structure is handed over only when complete: a refusal or an exception before this line
  // leaves the library's copy as it was.
  std::memcpy(out, &info, sizeof(info));
  return 1;
}

// The layout of page n, or false when the page is not known.
bool Layout(PreviewContext& c, int32_t page, PreviewPageLayout* out) {
  // Collects everything LayOutPage needs, so that the calculation itself makes no calls back to
  // the side. GetPageLayout and GetPageFrame both come through here and so agree about a page.
  PreviewSide& side = c.side();
  int sheet = 0, tile = 0;
  if (!side.MapPreviewPage(page, &sheet, &tile)) return false;
  PreviewQueries q(side);
  PageLayoutInput in;
  in.layout_number = side.GetSheetLayoutNumber(sheet);
  q.SheetMargins(sheet, in.margins);
  q.SheetSize(sheet, &in.width, &in.height);
  q.PageGeometry(sheet, in.geometry);
  in.turned = q.OptionValue(sheet, preview_option::kTurned);
  in.band_order = q.OptionValue(sheet, preview_option::kBandOrder);
  in.auto_rotated = q.OptionValue(sheet, preview_option::kAutoRotated);
  in.sheet_per_document = side.GetPreviewJobValues().sheet_per_document;
  for (int i = 0; i < 4; ++i) in.file_blank[i] = side.IsSheetFileBlank(sheet, i) != 0;
  // Records that cannot be read do not fail the page. The list is emptied instead, and LayOutPage
  // then leaves the frames and images zero.
  if (!q.Placements(sheet, 1, &in.placements)) in.placements.clear();
  // Only a poster sheet, with a negative layout number, needs the kind-2 records. Without them the
  // overlap counts as 0.
  if (in.layout_number < 0 && !q.Placements(sheet, 2, &in.extended)) in.extended.clear();
  in.tile = tile;
  *out = LayOutPage(in);
  return true;
}

// --- the entries, in table order --------------------------------------------------

void WINAPIV End(HPREVIEWCONTEXT h, int32_t print) {
  if (!h) return;
  // Ended is not asked here, so a repeated call reaches SetResult again.
  PreviewContext::From(h)->session().SetResult(print);
}

int32_t WINAPIV GetNames(HPREVIEWCONTEXT h, PreviewNames* out) {
  if (!h || !out) return 0;
  return Guarded(0, [&] {
    PreviewContext& c = *PreviewContext::From(h);
    if (Ended(c)) return 0;
    PreviewQueries q(c.side());
    // The names go straight into the library's structure, so a 0 answer from here on may leave it
    // cleared or partly filled. Only an answer of 1 makes its content valid.
    std::memset(out, 0, sizeof(*out));
    if (!q.FirstSheetText(preview_option::kWatermarkFile, out->watermark_file)) return 0;
    if (!q.FirstSheetText(preview_option::kOptionLibrary, out->option_library)) return 0;
    if (!q.FirstSheetText(preview_option::kUiLibrary, out->ui_library)) return 0;
    const std::string printer =
        ControllerText([&](char* b, uint32_t* s) { return c.side().GetPrinterName(b, s); });
    // Unlike the three texts before it, the help base is no condition for success: whatever text
    // comes back is copied, cut to the field.
    CopyField(out->help_base, ReadDriverItem(printer.c_str(), kItemHelpBase));
    return 1;
  });
}

int32_t WINAPIV GetPageInfo(HPREVIEWCONTEXT h, int32_t page, PreviewJobInfo* out) {
  if (!h) return 0;
  return Guarded(0, [&] { return JobInfo(*PreviewContext::From(h), page, out); });
}

// Page 1 is the first tile of the first sheet. The null tests are those of GetPageInfo and
// JobInfo.
int32_t WINAPIV GetFirstPageInfo(HPREVIEWCONTEXT h, PreviewJobInfo* out) { return GetPageInfo(h, 1, out); }

int32_t WINAPIV GetPageLayout(HPREVIEWCONTEXT h, int32_t page, PreviewPageLayout* out) {
  if (!h || !out) return 0;
  return Guarded(0, [&] {
    PreviewContext& c = *PreviewContext::From(h);
    if (Ended(c) || page == 0) return 0;
    PreviewPageLayout layout;
    if (!Layout(c, page, &layout)) return 0;
    std::memcpy(out, &layout, sizeof(layout));
    return 1;
  });
}

int32_t WINAPIV MarkPage(HPREVIEWCONTEXT h, int32_t page, int32_t value) {
  if (!h) return 0;
  return Guarded(0, [&] {
    PreviewContext& c = *PreviewContext::From(h);
    if (Ended(c) || page == 0) return 0;
    int sheet = 0, tile = 0;
    if (!c.side().MapPreviewPage(page, &sheet, &tile)) return 0;
    // The mark is kept as sheet and tile, not as the page number the library counts by, so the
    // mapping must succeed before anything is added.
    c.side().AddPageSelection(PageSelection{sheet, tile, value});
    return 1;
  });
}

// Answers 1 even after the preview has ended, since it reads nothing of the job.
int32_t WINAPIV AnswerOne(HPREVIEWCONTEXT h, int32_t) { return h ? 1 : 0; }

// Either pointer may be null, and a refused call leaves both values untouched.
int32_t WINAPIV ZeroPair(HPREVIEWCONTEXT h, int32_t must_be_set, int32_t* a, int32_t* b) {
  if (!h || Ended(*PreviewContext::From(h)) || must_be_set == 0) return 0;
  if (a) *a = 0;
  if (b) *b = 0;
  return 1;
}

int32_t WINAPIV GetPageFrame(HPREVIEWCONTEXT h, int32_t page, int32_t kind, int32_t, PreviewPageFrame* out) {
  if (!h || !out) return 0;
  return Guarded(0, [&] {
    PreviewContext& c = *PreviewContext::From(h);
    if (Ended(c) || page == 0 || (kind != 0 && kind != 2)) return 0;
    PreviewPageLayout layout;
    if (!Layout(c, page, &layout)) return 0;
    uint8_t block[kWatermarkRecordBytes];
    // The block is read for kind 2 only and is otherwise uninitialised, so it may be used only
    // when this flag is set. Without a watermark FramePage gets null and its area shrinks to the
    // frame's top left corner.
    const bool watermark = kind == 2 && c.side().GetWatermarkRecord(block);
    const PreviewPageFrame frame = FramePage(layout, kind, watermark ? block + kWatermarkBlockRecord : nullptr);
    std::memcpy(out, &frame, sizeof(frame));
    return 1;
  });
}

int32_t WINAPIV AnswerZero(HPREVIEWCONTEXT) { return 0; }

int32_t WINAPIV GetWatermark(HPREVIEWCONTEXT h, PreviewWatermark* out) {
  if (!h || !out) return 0;
  PreviewContext& c = *PreviewContext::From(h);
  if (Ended(c)) return 0;
  // An index of -1 stands for no watermark. In that case only these two bytes are written, the
  // rest of *out keeps the caller's content, and the answer is still 1.
  const int16_t none = -1;
  std::memcpy(out->record, &none, sizeof(none));
  uint8_t block[kWatermarkRecordBytes];
  if (c.side().GetWatermarkRecord(block)) {
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->record, block + kWatermarkBlockRecord, kPreviewWatermarkRecordSize);
    // Low byte first: bytes 0x34 0x12 make 0x1234. SetWatermark splits the word the same way.
    out->companion = static_cast<uint16_t>(block[kWatermarkBlockCompanion] | block[kWatermarkBlockCompanion + 1] << 8);
  }
  return 1;
}

int32_t WINAPIV SetWatermark(HPREVIEWCONTEXT h, const PreviewWatermark* in) {
  if (!h || !in) return 0;
  PreviewContext& c = *PreviewContext::From(h);
  if (Ended(c)) return 0;
  uint8_t block[kWatermarkRecordBytes] = {};
  const int16_t index = static_cast<int16_t>(in->record[0] | in->record[1] << 8);
  // Byte 0 tells whether there is a watermark: index bytes 0xFF 0xFF read as -1 and give 0, while
  // index 0 already counts as one. Bytes 1 to 3 stay 0.
  block[0] = index >= 0 ? 1 : 0;
  std::memcpy(block + kWatermarkBlockRecord, in->record, kPreviewWatermarkRecordSize);
  block[kWatermarkBlockCompanion] = static_cast<uint8_t>(in->companion & 0xFF);
  block[kWatermarkBlockCompanion + 1] = static_cast<uint8_t>(in->companion >> 8);
  c.side().SetWatermarkRecord(block);
  return 1;
}

// A 0 answer may only mean that a slot's buffer is null or too small. The needed size is then in
// the slot, and a second call with the same page and zoom reuses the kept renderer.
int32_t WINAPIV DrawPage(HPREVIEWCONTEXT h, int32_t page, int32_t count, PreviewBitmapSlot* slots, PreviewRect area,
                         int32_t zoom) {
  if (!h) return 0;
  return Guarded(0, [&] { return DrawPagePicture(*PreviewContext::From(h), page, count, slots, area, zoom); });
}

int32_t WINAPIV CreateContext(HPREVIEWCONTEXT h, HPREVIEWCONTEXT* out) {
  if (!h || !out) return 0;
  return Guarded(0, [&] {
    // *out is written only on success. DestroyContext is the counterpart for a context made here.
    PreviewContext* made = PreviewContext::From(h)->session().MakeLibraryContext();
    if (!made) return 0;
    *out = made->handle();
    return 1;
  });
}

int32_t WINAPIV DestroyContext(HPREVIEWCONTEXT h) {
  if (!h) return 0;
  return Guarded(0, [&] { return PreviewSession::DestroyLibraryContext(PreviewContext::From(h)) ? 1 : 0; });
}

void WINAPIV StopDrawing(HPREVIEWCONTEXT h) {
  if (!h) return;
  PreviewContext& c = *PreviewContext::From(h);
  // Only the job of the given context is told to stop, and a context without a job has nothing to
  // stop.
  if (c.job()) c.engine().SetJob(c.job(), kReplayJobStop);
}

int32_t WINAPIV GetProgress(HPREVIEWCONTEXT h, int32_t* pair) {
  if (!h) return 0;
  int32_t now[2];
  const bool drawing = PreviewContext::From(h)->GetProgress(now);
  // The pair is filled whether or not a drawing runs. With a null pair the caller learns only the
  // latter.
  if (pair) {
    pair[0] = now[0];
    pair[1] = now[1];
  }
  return drawing ? 1 : 0;
}

int32_t WINAPIV DrawPageEx(HPREVIEWCONTEXT h, int32_t page, int32_t count, PreviewBitmapSlot* slots,
                           PreviewRect area, int32_t zoom, int32_t poster) {
  if (!h) return 0;
  return Guarded(0, [&] {
    PreviewContext& c = *PreviewContext::From(h);
    // The poster overview drops the page renderer that DrawPagePicture keeps, so switching between
    // the two makes the next page picture prepare its document anew.
    return poster ? DrawPosterOverview(c, page, count, slots, area, zoom)
                  : DrawPagePicture(c, page, count, slots, area, zoom);
  });
}

}  // namespace

// The table must not be null. Each entry has to be assigned here, as nothing clears the table
// first and a forgotten one would keep what the caller's memory held.
void FillPreviewCallbacks(PreviewCallbacks* table) {
  table->version = kPreviewTableVersion;
  table->end = End;
  table->get_names = GetNames;
  table->get_first_page_info = GetFirstPageInfo;
  table->get_page_layout = GetPageLayout;
  table->mark_page = MarkPage;
  table->answer_one = AnswerOne;
  table->zero_pair = ZeroPair;
  table->get_page_frame = GetPageFrame;
  table->answer_zero = AnswerZero;
  table->get_watermark = GetWatermark;
  table->set_watermark = SetWatermark;
  table->draw_page = DrawPage;
  table->create_context = CreateContext;
  table->destroy_context = DestroyContext;
  table->stop_drawing = StopDrawing;
  table->get_progress = GetProgress;
  table->get_page_info = GetPageInfo;
  table->draw_page_ex = DrawPageEx;
}

}  // namespace varnokel
