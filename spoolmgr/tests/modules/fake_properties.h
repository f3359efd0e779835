// A print-properties library for the spool manager's tests. A "property
// file" is text with one setting a line: copies=N, per_sheet=N (negative for
// posters), placements=1,0,1,... (the printed flags), paper=TEXT, suffix=TEXT,
// option25=A,B,C,D (the four integers of replay option 25).
#pragma once

struct FakePropertiesCalls {
  int created;
  int released;
  int live;
};

typedef FakePropertiesCalls* (*FakePropertiesCallsProc)();
