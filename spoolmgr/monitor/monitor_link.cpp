/*
 * Carries one job's state to its status monitor and the monitor's answers back, all on the calling
 * thread. Control waits for a non-zero spooler id, builds the launcher, sends the opening items
 * and then runs rounds until replay and output are both idle. Job state is read and changed
 * through MonitorSide, while items pass through MonitorLauncher. Whichever way RunLink returns,
 * presence ends as absent, which drops requests still raised or waiting.
 */
#include "monitor/monitor_link.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "monitor/monitor_launcher.h"
#include "monitor/monitor_side.h"

namespace varnokel {
namespace {

using Presence = MonitorPresence;

// Calls the getter twice, first without a buffer to learn the size and then to fill one. The text
// is read up to its NUL, so the reported size must include the terminator. A size of 0 still gets
// a one-byte buffer, and a failed second call gives an empty string.
std::string Text(MonitorSide& c, int (MonitorSide::*get)(char*, uint32_t*)) {
  uint32_t size = 0;
  (c.*get)(nullptr, &size);
  std::vector<char> text(size ? size : 1, '\0');
  if (!(c.*get)(text.data(), &size)) return std::string();
  return text.data();
}

MonitorTarget TargetOf(MonitorSide& c, DWORD job_id) {
  MonitorTarget t;
  t.printer = Text(c, &MonitorSide::GetPrinterName);
  uint32_t size = 0;
  c.GetOutputName(false, nullptr, &size);
  std::vector<char> output(size ? size : 1, '\0');
  if (c.GetOutputName(false, output.data(), &size)) t.output = output.data();
  t.job_id = job_id;
  t.setting = c.GetMonitorSetting();
  return t;
}

// All four values are set before the first is published, so none is announced while another is
// still missing. The state goes out as printing whatever the flags say; the first round sets it
// again from them.
void SendOpeningItems(MonitorSide& side, MonitorLauncher& m) {
  uint32_t size = 0;
  side.CopyDocumentName(nullptr, &size);
  std::vector<char> name(size ? size : 1, '\0');
  side.CopyDocumentName(name.data(), &size);
  uint16_t paper[3];
  side.GetPaperValues(paper);
  const uint32_t printing = kMonitorStatePrinting;
  SYSTEMTIME start;
  side.GetStartTime(&start);
  m.SetItem(monitor_item::kDocumentName, name.data());
  m.SetItem(monitor_item::kPaper, paper);
  m.SetItem(monitor_item::kState, &printing);
  m.SetItem(monitor_item::kStartTime, &start);
  for (DWORD code : {monitor_item::kDocumentName, monitor_item::kPaper, monitor_item::kState, monitor_item::kStartTime})
    m.PublishItem(code);
}

// One round of the item loop; false once the job has finished.
bool Round(MonitorSide& side, MonitorLauncher& m) {
  int32_t pages[2], per_mille[2], remaining = -1;
  const int given = side.PollProgress(pages, per_mille, &remaining);
  // Leaving here keeps a late monitor command from reaching a job that has finished; the figures
  // just polled are not sent.
  if (side.ReplayAndOutputIdle()) return false;
  // A poll result of 3 sends pages and progress only; 7 sends the remaining time too.
  if (given & 0x2) {
    m.SetItem(monitor_item::kPages, pages);
    m.PublishItem(monitor_item::kPages);
  }
  if (given & 0x1) {
    m.SetItem(monitor_item::kProgress, per_mille);
    m.PublishItem(monitor_item::kProgress);
  }
  if (given & 0x4) {
    m.SetItem(monitor_item::kRemaining, &remaining);
    m.PublishItem(monitor_item::kRemaining);
  }
  uint32_t command = 0;
  if (m.GetItem(monitor_item::kCommand, &command)) {
    if (command == kMonitorCommandPause) {
      side.Pause();
    } else if (command == kMonitorCommandResume) {
      side.Resume();
    } else if (command == kMonitorCommandCancel) {
      side.StopJob(kStopOutside, 0);
    }
  }
  uint32_t open = 0;
  // The value is a mask of requests still open. A mask of 5 clears only request 2, a mask of 0
  // clears all three, and no item at all leaves every hold as it is. This comes before the
  // forwarding below, since a request sent first would be checked against a list made before the
  // monitor saw it.
  if (m.GetItem(monitor_item::kRequest, &open)) {
    for (uint32_t request : {kMonitorRequestTurnOver, kMonitorRequestConfirmA, kMonitorRequestConfirmB})
      if (!(open & request)) side.ClearMonitorHold(request);
  }
  // One snapshot, taken after the commands above, serves both the state and the requests. A
  // request raised after it waits for the next round.
  const uint32_t flags = side.GetStateFlags();
  const uint32_t state = (flags & kJobPaused) ? kMonitorStatePaused : kMonitorStatePrinting;
  m.SetItem(monitor_item::kState, &state);
  const struct {
    uint32_t bit;
    uint32_t request;
  } kRequests[] = {{0x10000, kMonitorRequestTurnOver}, {0x20000, kMonitorRequestConfirmA},
                   {0x40000, kMonitorRequestConfirmB}};
  for (const auto& r : kRequests) {
    if (!(flags & r.bit)) continue;
    m.SetItem(monitor_item::kRequest, &r.request);
    // Moves the request from raised to waiting, so that the next round does not send it again.
    side.ForwardMonitorRequest(r.request);
  }
  // A program that has ended answers nothing any more.
  if (!m.ProgramRunning() && side.GetMonitorPresence() == Presence::kPresent) side.SetMonitorPresence(Presence::kAbsent);
  return true;
}

void RunLink(MonitorSide& side, const MonitorLinkTiming& timing) {
  DWORD job_id = side.GetSpoolerJobId();
  if (side.ReplayAndOutputIdle()) return;
  for (;;) {
    // A pause that the job's end cuts short: the job is idle only when this
    // thread is too.
    side.WaitReplayAndOutputIdle(timing.id_poll_ms);
    // Tested after the pause, so even an id known on entry costs one id_poll_ms.
    if (job_id != 0) break;
    job_id = side.GetSpoolerJobId();
    // Gives up only without an id. A job that is idle but has one still gets its launcher, and the
    // first round then ends the link.
    if (job_id == 0 && side.ReplayAndOutputIdle()) return;
  }
  std::unique_ptr<MonitorLauncher> m;
  try {
    m = std::make_unique<MonitorLauncher>(TargetOf(side, job_id));
  } catch (const std::bad_alloc&) {
    return;
  }
  // Must come before the link_loaded() test: a failed start can also leave the link unloaded and
  // would otherwise pass for a job that wants no monitor.
  if (m->failure() != 0) {
    side.StopJob(kStopMonitor, m->failure());
    return;
  }
  if (!m->link_loaded()) return;
  SendOpeningItems(side, *m);
  // Requests are answered by the monitor only while its program runs (none
  // runs when there was no temporary folder for its command file).
  side.SetMonitorPresence(m->ProgramRunning() ? Presence::kPresent : Presence::kAbsent);
  for (int round = 1; Round(side, *m); ++round) {
    if (timing.after_round) timing.after_round(round);
    side.WaitReplayAndOutputIdle(timing.round_ms);
  }
}

}  // namespace

void RunMonitorLink(JobController& controller, const MonitorLinkTiming& timing) {
  MonitorSide side(controller);
  RunLink(side, timing);
  // Whatever ended the link, no monitor answers this job's requests now.
  side.SetMonitorPresence(Presence::kAbsent);
}

}  // namespace varnokel
