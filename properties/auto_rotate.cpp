/*
 * Turns a page by rewriting its settings through the block's accessor. The tests come first and
 * change nothing; then the old paper goes into the block, the sizes are worked out from the
 * unturned dots, and last the paired values are exchanged and the margins moved round. Later steps
 * read back what earlier ones stored, so their order matters.
 */
#include "auto_rotate.h"

#include <cstdint>
#include <utility>

#include "property_accessor.h"
#include "property_block.h"

namespace quillent {
int DoAutoRotate(PropertyBlock* block) {
  if (!block || !block->accessor) return 0;
  PropertyAccessor& a = *block->accessor;
  const uint16_t pf = a.PrintFlags();
  if (!(pf & 0x100) || !(pf & 0x2000)) return 0;
  const int64_t paper_w = a.PaperWidthDots(), paper_h = a.PaperHeightDots();
  if (paper_w > paper_h) return 0;
  int32_t m[4];
  a.Margins(m);
  const int64_t printable_h = paper_h - m[1] - m[3];
  int32_t limit = 0;
  if (a.device_data()) a.device_data()->SourceItem(4, &limit, a.SourceIndex());
  const int64_t xr = a.ResolutionX(), yr = a.ResolutionY();
  // After the turn the height lies across the printer, so the limit, in 360ths, is scaled by the X
  // resolution: 3600 at 600 gives 6000 dots. Without device data it stays 0, and no positive
  // height passes.
  if (printable_h > (xr * limit + 180) / 360) return 0;
  // The sizes below divide by these; a DEVMODE without them is not turned
  // (the turn is whole or not at all).
  const int64_t rx = a.RenderDpiX(), ry = a.RenderDpiY();
  if (rx <= 0 || ry <= 0 || xr <= 0 || yr <= 0) return 0;

  block->paper_before_rotation = a.OutputPaper();
  block->size_before_rotation = a.PaperSize();
  a.StorePaperSize(PropertyAccessor::kUserSizePaper);
  // Dots are rounded to tenths of a millimetre: 6600 at 600 give 1676700 / 600 = 2794.
  a.StorePaperLength(static_cast<int16_t>((ry / 2 + int64_t{a.DocHeight()} * 254) / ry));
  a.StorePaperWidth(static_cast<int16_t>((rx / 2 + int64_t{a.DocWidth()} * 254) / rx));
  a.StoreOutputPaper(PropertyAccessor::kUserSizePaper);
  const int64_t k = a.UserSizeUnit() == 1 ? 254 : 100;
  a.StoreUserWidth(static_cast<int16_t>((xr / 2 + paper_w * k) / xr));
  a.StoreUserLength(static_cast<int16_t>((yr / 2 + paper_h * k) / yr));

  const bool portrait = a.Orientation() == 1;
  if (portrait == ((a.SettingFeatureBits() & 0x8) != 0)) {
    a.SetRotate180(a.Rotate180() ? 0 : 1);
    int32_t dm[4], om[4];
    a.DocMargins(dm);
    a.Margins(om);
    // This must come before the shift at the end: margins {1, 2, 3, 4} then finish as {2, 1, 4, 3}
    // instead of {4, 1, 2, 3}.
    std::swap(dm[1], dm[3]);
    std::swap(om[1], om[3]);
    a.StoreDocMargins(dm);
    a.StoreMargins(om);
  }
  a.SetOrientation(portrait ? 2 : 1);

  // Both values are read before either is stored, or one would be lost.
  const int16_t length = a.PaperLength(), width = a.PaperWidth();
  a.StorePaperLength(width);
  a.StorePaperWidth(length);
  const int16_t uw = a.UserWidth(), ul = a.UserLength();
  a.StoreUserWidth(ul);
  a.StoreUserLength(uw);
  const int16_t dx = a.RenderDpiX(), dy = a.RenderDpiY();
  a.StoreRenderDpiX(dy);
  a.StoreRenderDpiY(dx);
  const int32_t ex = a.RenderExtentX(), ey = a.RenderExtentY();
  a.StoreRenderExtentX(ey);
  a.StoreRenderExtentY(ex);
  const int32_t pw = a.PaperWidthDots(), ph = a.PaperHeightDots();
  a.StorePaperWidthDots(ph);
  a.StorePaperHeightDots(pw);
  const int32_t docw = a.DocWidth(), doch = a.DocHeight();
  a.StoreDocWidth(doch);
  a.StoreDocHeight(docw);
  int32_t dm[4], om[4];
  a.DocMargins(dm);
  a.Margins(om);
  const int32_t rdm[4] = {dm[3], dm[0], dm[1], dm[2]};
  const int32_t rom[4] = {om[3], om[0], om[1], om[2]};
  a.StoreDocMargins(rdm);
  a.StoreMargins(rom);
  return 1;
}

}  // namespace quillent
