// What the output side's parts ask of the job they send, and the clock they
// wait on. The port writers and the restart data take the job through
// OutputJob, so that they work (and are tested) without a job controller;
// the output thread answers it from the controller. The waits (pacing steps
// of 100 ms, 5000 ms stalls, 1000 ms retries) go through OutputClock, which
// tests replace so that they take no real time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace varnokel {

class OutputJob {
 public:
  virtual ~OutputJob() = default;

  // The journal's printer name.
  virtual std::string PrinterName() = 0;
  // The journal's document name.
  virtual std::string DocumentName() = 0;
  // Where the document goes: the network name of a port redirected to a
  // network printer, else the resolved port, else the spool manager's port.
  virtual std::string PortName() = 0;
  // The journal's folder with its trailing backslash; empty while the
  // journal path is not known.
  virtual std::string SpoolFolder() = 0;
  // -1 printer queue or network printer, 0 file, 1 local port listed by the
  // Windows 9x configuration manager, 100 other local port.
  virtual int PortKind() = 0;
  // Replay option 24: a local port of the Windows 9x list is written through
  // the queue writer that cancels its job when aborted.
  virtual bool QueueWriterOption() = 0;
  // The journal's print option flags (0x10000: straight to the port).
  virtual uint32_t PrintOptionFlags() = 0;
  virtual bool IsStopping() = 0;
  // Copies (replay option 7) and the repeat-the-job option (8).
  virtual int Copies() = 0;
  virtual bool RepeatJob() = 0;
  // Tiles of the sheet the output side is on, and how many are printed.
  virtual int SheetPages() = 0;
  virtual int SheetPrinted() = 0;
  // Keeps the spooler's job id of the port writer's document.
  virtual void SetOutputJobId(DWORD id) = 0;
};

class OutputClock {
 public:
  virtual ~OutputClock() = default;
  // Milliseconds, as GetTickCount counts them (wrapping).
  virtual DWORD Ticks() = 0;
  // Waits `ms` milliseconds, or less when `wake` (if given) is signalled.
  virtual void Sleep(DWORD ms, HANDLE wake = nullptr) = 0;
};

// GetTickCount and Sleep (or a wait on the wake handle).
OutputClock& SystemOutputClock();

}  // namespace varnokel
