#include "print_document.h"

#include "first_failure.h"
#include "job_control.h"
#include "page_source.h"
#include "property_binder.h"
#include "replay_exception.h"

namespace tessaril {

namespace RX = ReplayException;

PrintDocument::PrintDocument(const ReplayDocInfo* info, const DocumentContext& context, HGLOBAL properties,
                             DrawObjectReader& objects, const char* printer, const OutputModeRecord& mode)
    : ReplayDocument(context, properties), port_(std::make_unique<SpoolOutputPort>(*context.items)) {
  if (!info || info->size != sizeof(ReplayDocInfo)) throw RX::InvalidArg();
  SetUp(objects);
  info_.Assign(info);
  port_->StartDoc(printer, info_, properties_, *context_.binder, mode);
}

PrintDocument::~PrintDocument() {
  if (port_) Swallow([&] { port_->EndDoc(); });
  port_.reset();
}

void PrintDocument::Finish() {
  if (!port_) return;
  FirstFailure failure;
  failure.Run([&] { port_->EndDoc(); });
  port_.reset();
  failure.Rethrow();
}

void PrintDocument::SetUp(DrawObjectReader& objects) {
  const PageGeometry geometry = Geometry();
  SetUpSheet(objects, geometry.printable, geometry.resolution, geometry.resolution);
}

std::unique_ptr<BandPlanner> PrintDocument::CreatePlanner(int band_type) {
  switch (band_type) {
    case kBandTypeColour:
      return std::make_unique<ColorBandPlanner>();
    case kBandTypeGray:
      return std::make_unique<GrayBandPlanner>();
    case kBandTypeTagged:
      return std::make_unique<TaggedBandPlanner>();
    default:
      throw RX::InvalidArg();
  }
}

int PrintDocument::Direction() {
  // A quarter turn gives vertical strips; bit 1 of the flip code reverses
  // the order of the bands.
  const int turn = Option(kOptionBandDirection) != 0 ? kBandsLeftRight : kBandsTopDown;
  return turn ^ ((Option(kOptionBandOrder) >> 1) & 1);
}

std::unique_ptr<BandRenderer> PrintDocument::CreateRenderer(int band_type) {
  switch (band_type) {
    case kBandTypeColour:
      return std::make_unique<ColorBandRenderer>();
    case kBandTypeGray:
      return std::make_unique<GrayBandRenderer>();
    case kBandTypeTagged:
      return std::make_unique<TaggedBandRenderer>();
    default:
      throw RX::InvalidArg();
  }
}

void PrintDocument::ResetDoc(HGLOBAL properties, DrawObjectReader& objects) {
  if (!port_) throw RX::InvalidPtr();
  try {
    TearDownSheet();
    properties_ = properties;
    SetUp(objects);
    port_->ResetDoc(properties);
  } catch (...) {
    Swallow([&] { port_->EndDoc(); });
    port_.reset();
    TearDownSheet();
    throw;
  }
}

int PrintDocument::DrawSheet(const BitmapDrawTarget*, void*) {
  RequireSetUp();
  if (!port_) throw RX::InvalidPtr();
  const BandHeader* header0 = renderer_->BufferHeader(0);
  if (!header0) throw RX::InvalidPtr();
  const BandPlane plane1{static_cast<int32_t>(BandRowBytes(*header0)), renderer_->BufferBits(0)};
  BandPlane plane2{};
  const BandHeader* header1 = renderer_->BufferHeader(1);
  if (header1) plane2 = BandPlane{static_cast<int32_t>(BandRowBytes(*header1)), renderer_->BufferBits(1)};

  const int n = planner_->BandCount();
  Report(0, 0, n, 0);
  port_->StartPage(properties_);
  int i = 0;
  try {
    renderer_->MarkFirstBand();
    RewindCells();
    for (; i < n; ++i) {
      Report(0, i, n, static_cast<int>(port_->BytesWritten()));
      if (context_.control->Wait() == kJobStopped) break;
      const RECT band = planner_->BandRect(i);
      RECT inked = tracker_->Inked(i);
      if (!IsEmptyRect(inked)) {
        inked.left -= band.left;
        inked.right -= band.left;
        inked.top -= band.top;
        inked.bottom -= band.top;
      }
      // The output reads the band's inked rectangle (and converts it in
      // place), with at most two lines and columns next to it (lines and
      // columns go out in pairs, a mirrored line starts at an even column),
      // and nothing of a band without ink: only that must be white before
      // the band is drawn. Whitening the whole buffer, most of it on a page
      // of text, would change no byte of the printer data.
      RECT read{};
      if (!IsEmptyRect(inked)) read = RECT{inked.left - 2, inked.top - 2, inked.right + 2, inked.bottom + 2};
      renderer_->ClearBandPart(read);
      RenderBand(band);
      port_->BandOut(inked, plane1, header1 ? &plane2 : nullptr, band);
      AdvanceCells();
    }
  } catch (...) {
    port_->AbortPage();
    throw;
  }
  JobControlState state;
  try {
    state = context_.control->Wait();
  } catch (...) {
    port_->AbortPage();
    throw;
  }
  int result = 1;
  if (state == kJobStopped) {
    port_->AbortPage();
    UnloadAll();
    result = 0;
  } else {
    port_->EndPage();
  }
  Report(0, i, n, static_cast<int>(port_->BytesWritten()));
  Report(1, 0, n, static_cast<int>(port_->BytesWritten()));
  return result;
}

}  // namespace tessaril
