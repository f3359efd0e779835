/*
 * Turns calls into the print-properties library into typed methods that throw instead of returning
 * failure codes. Each call fetches its entry point by position in the ordinal list, casts it to
 * the matching typedef and tests the result. GetOption is the base of the option helpers; two of
 * those catch its DocPropError and answer with a default, so an option the library does not serve
 * need not stop the replay.
 */
#include "property_binder.h"

#include "driver_items.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

typedef int(WINAPI* GetReplayOptionProc)(HGLOBAL properties, int option, int kind, void* out, int size);
typedef void*(WINAPI* CreateStructProc)(HGLOBAL properties, int kind);
typedef int(WINAPI* GetStructProc)(HGLOBAL properties, int kind, void* record);
typedef int(WINAPI* DestroyStructProc)(HGLOBAL properties, int kind, void* record);

// Bound in this order; the ones not called must exist all the same.
constexpr uint16_t kOrdinals[] = {200, 201, 202, 203, 204, 205, 206, 207, 220, 221, 222};
// Positions in kOrdinals, not ordinals: 4 selects 204, and 8, 9 and 10 select 220, 221 and 222.
// Inserting an ordinal earlier in the list shifts them.
constexpr size_t kGetReplayOption = 4;
constexpr size_t kCreateStruct = 8;
constexpr size_t kGetStruct = 9;
constexpr size_t kDestroyStruct = 10;

}  // namespace

std::string PropertyLibraryBinder::ModuleName() { return items_.GetString(kItemPropertiesLibrary); }

const uint16_t* PropertyLibraryBinder::OrdinalList(size_t& count) {
  count = sizeof(kOrdinals) / sizeof(kOrdinals[0]);
  return kOrdinals;
}

int PropertyLibraryBinder::GetOption(HGLOBAL properties, int option, int kind, void* out, int size) {
  auto get = ProcAs<GetReplayOptionProc>(Proc(kGetReplayOption));
  const int result = get(properties, option, kind, out, size);
  // Only -1 is failure here, so a result of 0 goes back to the caller; the structure calls below
  // fail on 0 or null instead.
  if (result == -1) throw ReplayException::DocPropError();
  return result;
}

void* PropertyLibraryBinder::CreateStruct(HGLOBAL properties, int kind) {
  auto create = ProcAs<CreateStructProc>(Proc(kCreateStruct));
  void* record = create(properties, kind);
  if (!record) throw ReplayException::DocPropError();
  return record;
}

void PropertyLibraryBinder::GetStruct(HGLOBAL properties, int kind, void* record) {
  auto get = ProcAs<GetStructProc>(Proc(kGetStruct));
  if (get(properties, kind, record) == 0) throw ReplayException::DocPropError();
}

void PropertyLibraryBinder::DestroyStruct(HGLOBAL properties, int kind, void* record) {
  auto destroy = ProcAs<DestroyStructProc>(Proc(kDestroyStruct));
  if (destroy(properties, kind, record) == 0) throw ReplayException::DocPropError();
}

int32_t PropertyLibraryBinder::GetIntOption(HGLOBAL properties, int option) {
  int32_t value = 0;
  GetOption(properties, option, 1, &value, sizeof(value));
  return value;
}

int32_t PropertyLibraryBinder::OptionKind(HGLOBAL properties, int option) {
  // One buffer carries question and answer: the option number goes in as the first word and the
  // kind is read from the second.
  int32_t query[2] = {option, 0};
  try {
    GetOption(properties, kOptionCapability, 1, query, sizeof(query));
  } catch (const ReplayException::DocPropError&) {
    return 1;
  }
  return query[1];
}

int32_t PropertyLibraryBinder::RasterLibraryChoice(HGLOBAL properties) {
  try {
    return GetIntOption(properties, kOptionRasterLibrary);
  } catch (const ReplayException::DocPropError&) {
    // Only DocPropError becomes the default; any other exception still reaches the caller.
    return 0;
  }
}

}  // namespace tessaril
