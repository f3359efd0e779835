// PNG files of 8-bit RGB pixels without a compression library: the pixels
// go into stored (uncompressed) deflate blocks, each chunk ends with its
// CRC-32 and the zlib stream with its Adler-32. For pictures that tests
// write where libpng is not at hand (the Windows builds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pngwrite {

// Running checksums: pass the previous result to continue over more bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// The PNG file of `height` rows of `width` * 3 bytes (red, green, blue),
// the top row first. Empty when a side is not positive or the file would
// not fit a PNG chunk.
std::vector<uint8_t> EncodeRgb(int width, int height, const uint8_t* rgb);

// False when the picture cannot be encoded or the file not written whole.
bool WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb);

}  // namespace pngwrite
