// The job's drawing-object file and the pen and brush cache of a band
// renderer. Drawing records name pens and brushes by the file offset of the
// object's record (a u32 byte count, then the logical object); the cache
// fetches the selected object and realises it for the band surface only
// when the selection moves to another object.
#pragma once

#include <cstdint>
#include <string>

#include "buffered_file_stream.h"
#include "byte_buffer.h"
#include "raster/records.h"
#include "raster_calls.h"

namespace tessaril {

// Opened for reading while other processes may write the file (the spool
// manager keeps the use count in its header).
class DrawObjectStream : public BufferedFileStream {
 public:
  virtual HANDLE OpenShared(const char* path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }
};

class DrawObjectReader {
 public:
  // InvalidArg for a null path, InvalidHandle for a missing file, OutOfRange
  // for a file that is not a drawing-object file.
  explicit DrawObjectReader(const char* path);
  virtual ~DrawObjectReader();
  DrawObjectReader(const DrawObjectReader&) = delete;
  DrawObjectReader& operator=(const DrawObjectReader&) = delete;

  // The object's byte count; fewer than 4 bytes there: FileReadError.
  virtual DWORD ReadObjectSize(DWORD index, DWORD* size);
  // n bytes of the object; fewer: FileReadError.
  virtual DWORD ReadObjectData(DWORD index, void* buffer, DWORD n);
  // n = 0: the size into *size; otherwise n bytes into buffer (*size = n).
  // A null size, or a size without a buffer, is InvalidArg.
  virtual DWORD FetchObject(DWORD index, void* buffer, DWORD n, DWORD* size);
  // Opens the file again, so objects added since the last opening are read.
  virtual void Reopen();

 private:
  std::string path_;
  DrawObjectStream stream_;
};

class DrawObjectCache {
 public:
  DrawObjectCache();
  void Bind(DrawObjectReader* objects, RasterCalls* raster) {
    objects_ = objects;
    raster_ = raster;
  }

  void SelectPen(uint32_t index) { selected_pen_ = index; }
  void SelectBrush(uint32_t index) { selected_brush_ = index; }
  uint32_t selected_pen() const { return selected_pen_; }
  uint32_t selected_brush() const { return selected_brush_; }

  // Null when nothing is selected. A refused realisation is PmpError; a
  // pattern brush shorter than its pattern is OutOfRange.
  const raster::PhysicalPen* SelectedPen();
  const raster::PhysicalBrush* SelectedBrush();

 private:
  // Fetches the object into scratch; returns its size.
  DWORD Fetch(uint32_t index);

  DrawObjectReader* objects_ = nullptr;
  RasterCalls* raster_ = nullptr;
  ByteBuffer scratch_;
  uint32_t selected_pen_, realised_pen_;
  raster::PhysicalPen pen_{};
  uint32_t selected_brush_, realised_brush_;
  raster::PhysicalBrush brush_{};
};

}  // namespace tessaril
