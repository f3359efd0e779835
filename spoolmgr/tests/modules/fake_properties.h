// A print-properties library for the spool manager's tests. A "property
// file" is text with one setting a line: copies=N, per_sheet=N (negative for
// posters), placements=1,0,1,... (the printed flags), paper=TEXT, suffix=TEXT;
// and any replay option as the test wants it answered:
//   opt.<option>.<kind>=w0,w1,i:wi,...  32-bit words (i: the word's index;
//                                        unlisted words 0), in that kind
//   size.<option>.<kind>=N               the size answered (else 4 per word)
//   text.<option>=TEXT                   a 260-byte text (kind 1)
//   kind.<option>=K                      what the capability query (1000) answers
// These take the place of the built-in answers for options 3, 4 and 7.
// CopyPrintProperties copies a block whole.
#pragma once

struct FakePropertiesCalls {
  int created;
  int released;
  int live;
  int copied;
};

typedef FakePropertiesCalls* (*FakePropertiesCallsProc)();
