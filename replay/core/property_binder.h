// The print-properties library, loaded by the name of driver item 19 at the
// first option or structure call. Every failed call is DocPropError.
#pragma once

#include <cstdint>

#include "dll_binder.h"

namespace tessaril {

class DriverItems;

// Kinds of the set-up records the properties library makes.
enum StructKind : int { kPageRecordKind = 0, kJobRecordKind = 1 };

// Replay options the replay engine asks for.
enum ReplayOption : int {
  kOptionBandType = 0,
  kOptionPageGeometry = 2,
  kOptionPlacementCount = 3,
  kOptionPlacements = 4,
  kOptionJournalSource = 12,
  kOptionPhotoCorrection = 13,
  kOptionOverlayFlags = 14,
  kOptionOverlay = 15,
  kOptionBandOrder = 17,
  kOptionBandDirection = 22,
  kOptionRasterLibrary = 28,
  kOptionCapability = 1000,
};

class PropertyLibraryBinder : public DllBinder {
 public:
  explicit PropertyLibraryBinder(const DriverItems& items) : items_(items) {}

  std::string ModuleName() override;
  const uint16_t* OrdinalList(size_t& count) override;

  // Get_ReplayOption; its result (the value's size) unless it is -1.
  int GetOption(HGLOBAL properties, int option, int kind, void* out, int size);
  void* CreateStruct(HGLOBAL properties, int kind);
  void GetStruct(HGLOBAL properties, int kind, void* record);
  void DestroyStruct(HGLOBAL properties, int kind, void* record);

  // A 4-byte option of kind 1.
  int32_t GetIntOption(HGLOBAL properties, int option);
  // The capability query: the kind the library serves `option` in; 1 when it
  // does not answer.
  int32_t OptionKind(HGLOBAL properties, int option);
  // Replay option 28, which chooses the raster-output library; 0 when it
  // cannot be read.
  int32_t RasterLibraryChoice(HGLOBAL properties);

 private:
  const DriverItems& items_;
};

}  // namespace tessaril
