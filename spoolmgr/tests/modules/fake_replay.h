// A replay engine for the spool manager's tests: it keeps jobs and page
// sources as counted objects, records every job state it is given and every
// call of the documents in order, and draws a sheet as a few bands that it
// reports through the host's progress callback, as the engine does. A page
// source opened with a path exists only when the file does and does not
// begin with "XX"; a sheet prepared from one whose file begins with "XF"
// fails to draw (status 100). The last status
// is kept per thread; a chosen call can be made to fail with a status.
// Its bitmap document (type 2) reports a sheet of the size the test gives
// and draws into the caller's bits a pattern that tells where each pixel
// came from: blue the tile prepared plus 1, green and red the pixel's
// column and row in the document's picture (their low 8 bits). Unlike the
// engine it reads the request's byte count and draws nothing into fewer
// bytes than the picture needs (it counts the overrun and fails).
#pragma once

#include <cstdint>

#include "platform/win32.h"

// One call of the documents (ReplayCreateDoc 30 ... ReplayDrawSheet 35).
struct FakeReplayCall {
  LONG ordinal;
  LONG sources;        // ReplayPreDrawSheet: page sources given
  LONG empty_sources;  // ... of which empty pages
  LONG select_flags;   // ... and its SheetSelect
  LONG select_index;
  char source[260];    // ... the path its first page source was opened with (empty: an empty page)
  HGLOBAL block;       // ReplayCreateDoc, ReplayResetDoc
  LONG has_output;     // ReplayCreateDoc: its document information
  LONG has_datatype;
  char document[64];
  char output[260];
  char datatype[16];
};

inline constexpr int kFakeReplayLogSize = 512;

struct FakeReplayCalls {
  LONG set_job[5];  // by state: 0 run, 1 stop, 3 pause, 4 resume
  LONG jobs_created;
  LONG jobs_closed;
  LONG sources_with_path;
  LONG sources_without_path;
  LONG sources_closed;
  // Called at every ReplaySetJob, on the caller's thread, before it answers.
  void (*on_set_job)(int state, void* context);
  void* on_set_job_context;

  // What the last ReplayCreateJob was given.
  char printer[64];
  char objects[260];
  uint32_t output_mode[2];
  void* progress_context;
  LONG fail_create_job;  // not 0: ReplayCreateJob fails with this status

  // The documents' calls in order (the first kFakeReplayLogSize of them).
  FakeReplayCall log[kFakeReplayLogSize];
  LONG logged;
  LONG calls[40];  // by ordinal

  // Call number fail_after + 1 of the export fail_ordinal sets fail_status
  // (and answers 0), leaving the system's last error fail_error, as the
  // engine leaves that of a failed call of the channel.
  LONG fail_ordinal;
  LONG fail_after;
  LONG fail_status;
  LONG fail_error;

  // A sheet is drawn as `bands` bands (4 when 0) of `band_bytes` bytes of
  // printer data each (1000 when 0).
  LONG bands;
  LONG band_bytes;
  // Called before every band, on the drawing thread.
  void (*on_band)(int band, void* context);
  void* on_band_context;
  // Progress is reported with a null context (the callback then refuses).
  LONG null_progress_context;

  // The bitmap document's sheet in dots at `bitmap_sheet[2]` dpi (720 when
  // 0); its picture at the document's resolution is the sheet scaled by
  // resolution / that, rounded down.
  int32_t bitmap_sheet[3];
  // Drawings refused because the request's byte count was short of the
  // picture.
  LONG bitmap_overruns;
};

typedef FakeReplayCalls* (*FakeReplayCallsProc)();
inline constexpr WORD kFakeReplayStateOrdinal = 300;
