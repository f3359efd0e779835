// The job object behind the job handle: it owns every part of the library for
// the life of one job and accepts the exports' calls in their order.
#pragma once

#include <cstdint>
#include <memory>

#include "band_geometry.h"
#include "brostain.h"
#include "command_writer.h"
#include "engine_session.h"
#include "module_binders.h"
#include "raster_page.h"
#include "records/raster_job.h"
#include "records/setup_records.h"
#include "spool_out_stream.h"

struct RasterJob {
  int32_t status = 0;
  std::unique_ptr<brostain::ColourBinding> colour;
  std::unique_ptr<brostain::EngineBinding> engine;
  std::unique_ptr<brostain::ResourceModules> resources;
  std::unique_ptr<brostain::SpoolOutStream> stream;
  std::unique_ptr<brostain::CommandWriter> writer;
  std::unique_ptr<brostain::BandGeometry> geometry;
  std::unique_ptr<brostain::RasterSink> sink;
  std::unique_ptr<brostain::RasterPage> page;
  int built = 0;
  int page_open = 0;
  int continuous = 0;
  PageEndRecord end{kPageEndVersion, 0};

  ~RasterJob() { DeleteParts(true); }

  int32_t Build(const brostain::JobBytes& record, const LibrarySet& libraries);
  int32_t Reset(const brostain::JobBytes& record, const LibrarySet& libraries);
  int32_t OpenPage(const PageRecord& page);
  int32_t Band(const RECT* inked, const BandPlane* colour, const BandPlane* tags, const RECT* band);
  int32_t EndPage();
  int32_t EndJob();

  // Deletes the per-document parts (and, with `binders`, the modules too) in
  // the order page, sink and session, geometry, writer, stream, resource
  // modules, engine, colour library.
  void DeleteParts(bool binders);
};
