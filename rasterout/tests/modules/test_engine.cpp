// Test modules for the binders: an engine whose nine calls do nothing, and a
// colour library whose eight do nothing; their .def files leave out one
// ordinal or none.
#include "platform/win32.h"

extern "C" {
int EngineCall501() { return 1; }
int EngineCall502() { return 1; }
int EngineCall503() { return 1; }
int EngineCall504() { return 1; }
int EngineCall505() { return 1; }
int EngineCall506() { return 1; }
int EngineCall507() { return 1; }
int EngineCall508() { return 1; }
int EngineCall509() { return 1; }
int WINAPI ColourCall1() { return 0; }
int WINAPI ColourCall2() { return 0; }
int WINAPI ColourCall3() { return 0; }
int WINAPI ColourCall4() { return 0; }
int WINAPI ColourCall5() { return 0; }
int WINAPI ColourCall6() { return 0; }
int WINAPI ColourCall7() { return 0; }
int WINAPI ColourCall8() { return 0; }
}
