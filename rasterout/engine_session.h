// The session with the outside raster engine: opened at every page, fed the
// halftoned dot lines (or counts of blank lines) and closed at the page end.
// The engine writes the printer data it makes through EngineWriteCallback
// into the job's stream.
#pragma once

#include <cstdint>

#include "band_geometry.h"
#include "module_binders.h"
#include "records/raster_engine.h"
#include "spool_out_stream.h"

namespace brostain {

// What the session is made from at the job's build.
struct EngineParameters {
  int reduced;          // option bit 0 with print-mode word 1 = 0
  int option0, option1;
  int right_aligned;    // job flag 7
  int engine_bit;       // bit 11 of print-mode word 2
  int continuous;       // job flag 0
  int printable_width, printable_height, alt_width, alt_height;
  int media;
  int configuration;    // 16-bit, sign-extended
  SpoolOutStream* stream;
  EngineWriteProc write;
  const EngineBinding* engine;
  HMODULE first_module;
  const BandGeometry* geometry;
  int top_skip_lines;
  int flag16;
};

// The engine's codes of the job's values; "Illegal Parameter Exception" for
// values without one.
int EngineInkSet(int planes);
int EngineMedia(int media);
int EngineOptions(const EngineParameters& p, int bits_per_dot);

class EngineSession {
 public:
  explicit EngineSession(const EngineParameters& p);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Each answers false when the engine refuses the call.
  bool Open();
  bool Lines(int n);  // n = 1 or 2 lines in the geometry's buffer
  bool BlankLines(int n);
  bool Close();       // the final call and the engine's close; stays open on failure
  bool open() const { return handle_ != nullptr; }
  int lines_sent() const { return lines_sent_; }
  int x_offset() const { return x_offset_; }
  int page_length() const { return page_length_; }
  int options() const { return options_; }
  int ink_set() const { return ink_set_; }
  int media() const { return media_; }

 private:
  bool SendLines(int first_buffer_line, int count);

  const EngineBinding* engine_;
  const BandGeometry* geometry_;
  void* handle_ = nullptr;
  int lines_sent_ = 0;
  int planes_;
  EngineOutputBlock output_{};
  EngineDescriptorBlock descriptor_{};
  int page_length_;
  EngineLineDescriptor lines_{};
  EngineLineBlock block_{};
  int x_offset_;
  int options_, ink_set_, media_, top_skip_;
};

// The page-independent sink of the job: line pairs and blank lines go to the
// session.
class RasterSink {
 public:
  explicit RasterSink(const EngineParameters& p) : session_(p) {}
  bool Lines(int n) { return session_.Lines(n); }
  bool BlankLines(int n) { return session_.BlankLines(n); }
  EngineSession& session() { return session_; }

 private:
  EngineSession session_;
};

}  // namespace brostain
