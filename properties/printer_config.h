// The printer-configuration query over the spool channel library's
// bidirectional channel: run by GetStruct for a job record when the model's
// ink word asks for it. It refreshes the printer's "OVCNF3Data" value and the
// block's configuration result; every failure is silent and leaves both as
// they were.
#pragma once

#include <cstdint>
#include <vector>

#include "hadrumel_bidi.h"

namespace quillent {

class PropertyAccessor;
struct PropertyBlock;

// The channel to read: the first usable one (flag bit 2) of the types
// 0x10000005, 0x10000003 or 4; else the first usable one that is not
// 0x10000004; -1 when there is none.
int ChooseBidiChannel(const std::vector<BidiChannelInfo>& channels);

// 1 when the query ran to the record and the result, 0 when it failed.
int QueryPrinterConfiguration(PropertyBlock& b, PropertyAccessor& a);

}  // namespace quillent
