// A page picture as the spool manager drew it (a 40-byte BITMAPINFOHEADER
// of a top-down 24-bit picture followed by its B, G, R rows, each padded to
// 4 bytes) written to a file a person can open: PNG where the build has
// libpng, else a BMP file.
#pragma once

#include <cstdint>
#include <string>

namespace previewlib {

// The file's extension on this build: ".png" or ".bmp".
const char* PictureExtension();

// Writes the picture in `dib` (at most `size` bytes) to `path` (a Windows or
// host path); false when the header is not such a picture, the bytes do
// not hold it, or the file cannot be written.
bool WritePicture(const std::string& path, const uint8_t* dib, uint64_t size);

}  // namespace previewlib
