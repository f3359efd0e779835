// Keeps the replay side (slot 0) and the output side (slot 1) in step sheet
// by sheet: once either side has begun unit n the other may begin it too,
// but neither begins unit n + 1 before both have ended unit n. The go events
// alone cannot tell "the other side has not begun unit n yet" from "both
// ended it", so each slot also counts the units it has begun.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace varnokel {

class EventGroup {
 public:
  static constexpr int kSlots = 2;
  static constexpr int kReplaySlot = 0;
  static constexpr int kOutputSlot = 1;

  EventGroup();
  ~EventGroup();
  EventGroup(const EventGroup&) = delete;
  EventGroup& operator=(const EventGroup&) = delete;

  bool valid() const;
  void Reset();
  void BeginUnit(int slot);
  void EndUnit(int slot);
  // 1 when the slot may start its next unit; never waits.
  int MayStart(int slot);
  // Units the slot has begun since the last reset, and whether it is inside
  // one now.
  uint32_t Begun(int slot);
  bool Busy(int slot);

 private:
  static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

  CRITICAL_SECTION lock_;  // guards the opening step and the unit counts
  HANDLE busy_[kSlots] = {};
  HANDLE go_[kSlots] = {};
  uint32_t begun_[kSlots] = {};
};

}  // namespace varnokel
