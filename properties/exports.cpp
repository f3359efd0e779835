// The library's exports. Every export that takes a property handle runs in a
// BlockFrame; a null handle or a lock failure gives the export's failure value.
#include "auto_rotate.h"
#include "device_queries.h"
#include "property_accessor.h"
#include "property_block.h"
#include "quillent.h"
#include "replay_options.h"
#include "paper_names.h"
#include "setup_structs.h"

using quillent::BlockFrame;

extern "C" {

// Nothing is set up at load time; TRUE lets the load go on.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

HPROPERTIES WINAPI CreatePrintProperties(const char* path) { return quillent::CreatePropertyBlock(path); }

int WINAPI ReleasePrintProperties(HPROPERTIES properties) { return quillent::ReleasePropertyBlock(properties); }

// The third argument is accepted for the signature and has no effect on the comparison.
int WINAPI IsSameProperty(HPROPERTIES a, HPROPERTIES b, int) { return quillent::SameProperties(a, b); }

int WINAPI Get_DevModeProperty(HPROPERTIES properties, void* out) {
  return quillent::CopyDevModeOut(properties, out);
}

HPROPERTIES WINAPI CopyPrintProperties(HPROPERTIES properties) { return quillent::CopyPropertyBlock(properties); }

// The frame must outlive the call below, which works on the block and the accessor it supplies;
// the return value is computed before the frame is destroyed.
int WINAPI Get_ReplayOption(HPROPERTIES properties, int option, int kind, void* out, int size) {
  BlockFrame frame(properties);
  if (!frame.ok()) return -1;
  return quillent::GetReplayOption(frame.block(), frame.acc(), option, kind, out, size);
}

// The third and fifth arguments are not passed on: the option alone decides how `in` is read.
int WINAPI Set_ReplayOption(HPROPERTIES properties, int option, int, const void* in, int) {
  BlockFrame frame(properties);
  if (!frame.ok()) return -1;
  return quillent::SetReplayOption(frame.block(), frame.acc(), option, in);
}

// The fourth argument is the size of the caller's buffer: no name is
// written past it.
int WINAPI Get_PaperString(HPROPERTIES properties, int type, char* out, int size) {
  BlockFrame frame(properties);
  if (!frame.ok()) return -1;
  return quillent::GetPaperString(frame.block(), frame.acc(), type, out, size);
}

// Takes a block that the caller has already locked, not a handle, so no BlockFrame is made here.
// WINAPIV means the caller clears the stack on 32-bit Windows, unlike the other exports.
int WINAPIV DoAutoRotate(void* locked_block) {
  return quillent::DoAutoRotate(static_cast<quillent::PropertyBlock*>(locked_block));
}

void* WINAPI CreateStruct(HPROPERTIES properties, int kind) { return quillent::CreateSetupStruct(properties, kind); }

// Failure is 0 here, not the -1 of the option and paper name exports.
int WINAPI GetStruct(HPROPERTIES properties, int kind, void* record) {
  BlockFrame frame(properties);
  if (!frame.ok()) return 0;
  return quillent::FillSetupStruct(frame.block(), frame.acc(), kind, record);
}

int WINAPI DestroyStruct(HPROPERTIES properties, int kind, void* record) {
  return quillent::DestroySetupStruct(properties, kind, record);
}

// The OVDD_ exports get a context pointer instead of a property handle and so run without a
// BlockFrame; they only cast it to bytes and pass it on.
int WINAPI OVDD_GetOrgDevMode(const void* context, void* out) {
  return quillent::OriginalDevMode(static_cast<const uint8_t*>(context), static_cast<uint8_t*>(out));
}

int WINAPI OVDD_GetDrivInfo(const void* context, void* record) {
  return quillent::DriverInfo(static_cast<const uint8_t*>(context), static_cast<uint8_t*>(record));
}

// The context is ignored; the answer depends on the id alone.
int WINAPI OVDD_GetCmdLevel(const void*, int id) { return quillent::CommandLevel(id); }

int WINAPI OVDD_GetRange(void* context, int id, void* out) {
  return quillent::QueryRange(static_cast<uint8_t*>(context), id, out);
}

int WINAPI OVDD_GetData(void* context, int id, void* out) {
  return quillent::QueryData(static_cast<uint8_t*>(context), id, out);
}

// LPARAM is as wide as a pointer, so the value must not be narrowed to int on the way.
int WINAPI OVDD_SetData(void* context, int id, LPARAM value) {
  return quillent::ChangeData(static_cast<uint8_t*>(context), id, value);
}

}  // extern "C"
