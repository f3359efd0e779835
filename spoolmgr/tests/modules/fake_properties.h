// A print-properties library for the spool manager's tests. A "property
// file" is text with one setting a line: copies=N, per_sheet=N (negative for
// posters), placements=1,0,1,... (the printed flags), paper=TEXT,
// suffix=TEXT, optionN=V (the 32-bit answer of replay option N, which the
// library otherwise does not serve), layout=V (the layout code of option 2's
// 60-byte answer), watermark=B (option 15's 814 bytes: the on flag 1, then
// the byte B); and any replay option as a test wants it answered, in place
// of every answer above:
//   opt.<option>.<kind>=w0,w1,i:wi,...  32-bit words (i: the word's index;
//                                        unlisted words 0), in that kind
//   size.<option>.<kind>=N               the size answered (else 4 per word)
//   text.<option>=TEXT                   a 260-byte text (kind 1)
//   kind.<option>=K                      what the capability query (1000) answers
// Set_ReplayOption keeps what it is given in the block (so that blocks set
// differently compare as different, except in the side of option 6) and
// counts it here; CopyPrintProperties copies a block whole.
// papers=A,B,C,D: the four integers of replay option 25's 16-byte answer.
#pragma once

#include <cstdint>

#include "platform/win32.h"

inline constexpr int kFakeOptions = 32;

// Counted with interlocked operations: the replay and output threads and
// the dialog's refill call the library at the same time.
struct FakePropertiesCalls {
  LONG created;
  LONG released;
  LONG live;
  LONG copied;
  LONG set_count[kFakeOptions];  // Set_ReplayOption calls, by option
  LONG set_value[kFakeOptions];  // the first 32-bit word of the last value
};

typedef FakePropertiesCalls* (*FakePropertiesCallsProc)();
