// The texture tiles as resources of the photo-correction data library.
#include "engine.h"

namespace photo {

namespace {

#if PHOTO_HAVE_RESOURCES
bool LoadFromModule(HMODULE module, int id, TileSlot* slot) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCE(id), MAKEINTRESOURCE(kCorrectionResourceType));
  if (!found) return false;
  HGLOBAL resource = LoadResource(module, found);
  if (!resource) return false;
  slot->resource = resource;
  slot->data = static_cast<const uint8_t*>(LockResource(resource));
  slot->size = SizeofResource(module, found);
  return slot->data != nullptr;
}

void ReleaseToModule(TileSlot* slot) {
  if (slot->resource) FreeResource(slot->resource);
}
#else
// This platform build has no resource calls yet, so no tile can be found: an
// engine that needs tiles reports them missing.
bool LoadFromModule(HMODULE, int, TileSlot*) { return false; }
void ReleaseToModule(TileSlot*) {}
#endif

const TileLoader kSystemLoader{LoadFromModule, ReleaseToModule};

}  // namespace

const TileLoader& SystemTileLoader() { return kSystemLoader; }

}  // namespace photo
