/*
 * Runs one print job as a sequence of calls: Build, then OpenPage, Band and EndPage for each page,
 * then EndJob. The flags built and page_open enforce that order, and a call out of turn is refused
 * with a status. Build creates the parts and links them by plain pointers, so the order of
 * creation and deletion matters. In a continuous job one page stays open across EndPage and Reset
 * until EndJob closes it. Exceptions from the parts become status codes here.
 */
#include "raster_job.h"

#include "raster_failure.h"

using namespace brostain;

namespace {

// Each call returns through here, so the stored status is that of the latest call.
int32_t Set(RasterJob& job, int32_t status) {
  job.status = status;
  return status;
}

}  // namespace

void RasterJob::DeleteParts(bool binders) {
  // The page goes first: its destructor calls the colour library, and it holds pointers to the
  // sink, geometry and resources.
  page.reset();
  // A session still open at this point belongs to a page nobody ended: its
  // last bytes are dropped rather than sent after the job's end.
  if (stream && sink && sink->session().open()) stream->Discard();
  sink.reset();
  geometry.reset();
  writer.reset();
  stream.reset();
  if (binders) {
    resources.reset();
    engine.reset();
    colour.reset();
  }
}

int32_t RasterJob::Build(const JobBytes& record, const LibrarySet& libraries) {
  if (built) return Set(*this, kRasterOutOfOrder);
  try {
    // After Reset the three modules are still loaded and are used again.
    if (!colour && !engine && !resources) {
      colour = std::make_unique<ColourBinding>(libraries.colour_library);
      engine = std::make_unique<EngineBinding>(libraries.raster_engine);
      resources = std::make_unique<ResourceModules>(libraries.resource_modules, libraries.resource_count);
    }
    // A partial set, left behind when one of the modules could not be created, is refused here.
    if (!colour || !engine || !resources) Fail(kIllegalParameterFailure);
    // The flag bit is read straight from the record because the writer, which unpacks the flags,
    // needs the stream first.
    stream = std::make_unique<SpoolOutStream>((record.I32(job::kJobFlags) >> 1) & 1, libraries.spool_out,
                                              libraries.spool_out_context, SpoolOutStream::kJobGatherSize);
    writer = std::make_unique<CommandWriter>(record, *resources, *stream);
    const CommandWriter& w = *writer;
    GeometryValues g;
    g.planes = w.plane_count();
    g.bits_per_dot = record.I32(job::kBitsPerDot);
    g.left_offset = record.I32(job::kLeftOffset);
    // Flag 4 selects the alternate width here, and OpenPage makes the same choice, so geometry and
    // page agree.
    g.printable_width = record.I32(w.alternate_area() ? job::kAltWidth : job::kPrintableWidth);
    g.x_res = record.I32(job::kXRes), g.y_res = record.I32(job::kYRes);
    g.x_out = record.I32(job::kXOut), g.y_out = record.I32(job::kYOut);
    geometry = std::make_unique<BandGeometry>(g);
    EngineParameters e;
    e.reduced = w.reduced();
    e.option0 = w.o(0), e.option1 = w.o(1);
    e.right_aligned = w.f(7);
    e.engine_bit = w.engine_bit();
    e.continuous = w.f(0);
    e.printable_width = record.I32(job::kPrintableWidth);
    e.printable_height = record.I32(job::kPrintableHeight);
    e.alt_width = record.I32(job::kAltWidth);
    e.alt_height = record.I32(job::kAltHeight);
    e.media = record.I32(job::kMedia);
    e.configuration = record.I16(job::kConfiguration);
    // The sink receives bare pointers to parts owned by this job; they must outlive it.
    e.stream = stream.get();
    e.write = &SpoolOutStream::EngineWriteCallback;
    e.engine = engine.get();
    e.first_module = resources->Module(1);
    e.geometry = geometry.get();
    e.top_skip_lines = w.top_skip_lines();
    e.flag16 = w.f(16);
    sink = std::make_unique<RasterSink>(e);
  } catch (...) {
    return Set(*this, kRasterPartFailed);
  }
  try {
    // Runs in its own try so that a failed write has a different status from a failed part. built
    // is still 0 at this point.
    writer->JobStart();
  } catch (...) {
    return Set(*this, kRasterWriteFailed);
  }
  built = 1;
  continuous = writer->continuous();
  return Set(*this, kRasterOk);
}

int32_t RasterJob::Reset(const JobBytes& record, const LibrarySet& libraries) {
  if (!built) return Set(*this, kRasterOutOfOrder);
  // A continuous job carries on with its existing parts, and the new record is not read.
  if (continuous) return Set(*this, kRasterOk);
  // An open page is abandoned here without its page end, while the modules are kept for Build.
  DeleteParts(false);
  page_open = 0;
  built = 0;
  return Build(record, libraries);
}

int32_t RasterJob::OpenPage(const PageRecord& record) {
  if (!built) return Set(*this, kRasterOutOfOrder);
  // In a continuous job a further page joins the open one, so its record is ignored.
  if (page_open) return Set(*this, continuous ? kRasterOk : kRasterOutOfOrder);
  const CommandWriter& w = *writer;
  const JobBytes& j = w.record();
  PageParameters p;
  p.pixel_kind = j.I32(job::kPixelKind);
  p.print_kind = j.I32(job::kPrintKind);
  p.printable_width = j.I32(w.alternate_area() ? job::kAltWidth : job::kPrintableWidth);
  p.printable_height = j.I32(w.alternate_area() ? job::kAltHeight : job::kPrintableHeight);
  p.media = j.I32(job::kMedia);
  p.option0 = w.o(0), p.option1 = w.o(1);
  p.right_aligned = w.f(7);
  p.bottom_up = w.f(8);
  p.geometry = geometry.get();
  p.page = &record;
  p.colour = colour.get();
  p.resources = resources.get();
  p.sink = sink.get();
  p.enhance = w.f(17);
  // Frees a page left from an earlier failed open before the new one is made; assignment alone
  // would have both alive at once.
  page.reset();
  try {
    page = std::make_unique<RasterPage>(p, record.quarter_turn != 0);
  } catch (...) {
    return Set(*this, kRasterPartFailed);
  }
  // The session opens only once the page exists. If it fails, page_open stays 0 and Band refuses
  // to run.
  if (!sink->session().Open()) return Set(*this, kRasterPartFailed);
  page_open = 1;
  return Set(*this, kRasterOk);
}

int32_t RasterJob::Band(const RECT* inked, const BandPlane* colour_plane, const BandPlane* tags, const RECT* band) {
  if (!built || !page_open || !page) return Set(*this, kRasterOutOfOrder);
  bool ok = false;
  try {
    ok = page->TakeBand(inked, colour_plane, tags, band);
  } catch (...) {
    ok = false;
  }
  // A refusal by TakeBand and an exception give the same status, and the page stays open.
  return Set(*this, ok ? kRasterOk : kRasterPartFailed);
}

int32_t RasterJob::EndPage() {
  if (!built || !page_open) return Set(*this, kRasterOutOfOrder);
  if (continuous) return Set(*this, kRasterOk);
  // The session is closed before the page-end commands, since sink and writer share one stream.
  if (!sink->session().Close()) return Set(*this, kRasterPartFailed);
  try {
    writer->set_abort(static_cast<int>(end.abort));
    writer->PageEnd();
  } catch (...) {
    return Set(*this, kRasterWriteFailed);
  }
  page.reset();
  page_open = 0;
  return Set(*this, kRasterOk);
}

int32_t RasterJob::EndJob() {
  if (!built) return Set(*this, kRasterOutOfOrder);
  if (continuous && page_open) {
    // Must be cleared before EndPage, which otherwise returns at once and leaves the page open.
    continuous = 0;
    const int32_t r = EndPage();
    if (r != 0) return Set(*this, r);
  }
  try {
    writer->JobEnd();
  } catch (...) {
    return Set(*this, kRasterWriteFailed);
  }
  DeleteParts(true);
  // With the modules gone too, the object is ready for a fresh Build.
  built = 0;
  return Set(*this, kRasterOk);
}
