// Reads a drawing-command file the way the replay engine does, end to end:
// the probe, the walk over every record's size, bounds and bytes, and the
// decoding of every coded part. The first failure passes on as the replay
// engine's exception.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaril {

class PageSource;

struct DrawCommandCheck {
  uint32_t records = 0;       // records read, up to the end mark or the end of the file
  uint32_t coded_parts = 0;   // coded bitmaps, DIB pixel parts and font parts decoded
  uint64_t decoded_bytes = 0;
};

// A file that does not probe as a drawing-command file is refused with
// OutOfRange, as the record store refuses it.
DrawCommandCheck CheckDrawCommandFile(const char* path);

// Loads every record of the file through the record store, with and without
// pixels and with and without conversion to 24 bits, and asks each loaded
// record for its decoded fields. Records that fail to load are skipped (the
// failure must be the engine's own); returns the loads that succeeded. A
// file the store refuses passes its exception on.
uint32_t CheckRecordLoading(const char* path);

// Draws every output, block-transfer and text record of the file (and the
// state records between them) into small bands of every
// surface kind of the raster engine (grey, colour, tag plane after an image,
// resolution-converting both ways), each in two bands, with the pens
// and brushes of the drawing-object file at `objects_path` (null: without
// objects). A record that fails to load or draw fails with the engine's own
// exception and is skipped; returns the records drawn.
uint32_t CheckRecordDrawing(const char* path, const char* objects_path);

// Prepares the file's photographs for correction (each image whole, and
// pieces joined), then loads every record through the journal page source,
// so that corrected images are built, and draws each image record into a
// small colour band. Failures that are the engine's own are skipped; returns
// the records drawn.
uint32_t CheckCorrectedDrawing(const char* path);

// Reads a watermark picture file as the page overlays do, for each picture
// kind, and draws it stretched into a small colour band. Refusals pass on
// as the engine's own exceptions.
void CheckWatermarkPicture(const char* path);

// Loads every record of a page source, draws it into a small colour band
// and unloads it; a record that fails to load or draw fails with the
// engine's own exception and is skipped. Returns the records drawn.
uint32_t CheckSourceDrawing(PageSource& source);

// Feeds run data straight to both decoders: two bytes of line width and one
// of line count, then the runs.
void CheckRunDecoders(const uint8_t* data, size_t size);

}  // namespace tessaril
