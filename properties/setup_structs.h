// The job and page set-up records the raster-output library reads
// (include/records/setup_records.h): made, filled and freed for the replay
// engine's output port. Every part of a record is movable global memory,
// locked for its whole life; the caller frees it with DestroySetupStruct.
#pragma once

#include "platform/win32.h"
#include "records/setup_records.h"

namespace quillent {

class PropertyAccessor;
struct PropertyBlock;

// A zero-filled record of the kind (a page record with both buffers), or
// null for a null handle, another kind or an allocation failure.
void* CreateSetupStruct(HGLOBAL properties, int kind);
// 1 filled; 0 for another kind or a null record.
int FillSetupStruct(PropertyBlock& b, PropertyAccessor& a, int kind, void* record);
// 1; 0 for a null handle or record. Another kind frees nothing.
int DestroySetupStruct(HGLOBAL properties, int kind, void* record);

void FillJobRecord(PropertyBlock& b, PropertyAccessor& a, JobRecord* r);
void FillPageRecord(PropertyBlock& b, PropertyAccessor& a, PageRecord* r);
// The colour mode code of the page record, from the fields as stored.
int32_t ColourModeCode(const PropertyAccessor& a);

// The printer's cached configuration reply ("OVCNF3Data", 112 bytes).
inline constexpr DWORD kPrinterConfigSize = 112;
bool ReadPrinterConfigCache(const PropertyAccessor& a, uint8_t out[kPrinterConfigSize]);

}  // namespace quillent
