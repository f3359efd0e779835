/*
 * Checks a picture held in memory and saves it as PNG or BMP, chosen at build time by HAVE_PNG.
 * WritePicture reads the header, works out the row size and makes sure the rows fit in the given
 * bytes. The whole file is then built in memory and handed to WriteBytes last, so a refused
 * picture never touches the target path.
 */
#include "picture_file.h"

#include <vector>

#include "platform/win32.h"

#ifdef HAVE_PNG
#include <png.h>
#endif

namespace previewlib {
namespace {

// Joins the bytes as unsigned and converts at the end, so a negative height keeps its sign and the
// pointer needs no alignment.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

#ifndef HAVE_PNG
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
#endif

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

#ifdef HAVE_PNG
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushPng(png_structp) {}

bool EncodePng(const uint8_t* bits, int64_t width, int64_t height, uint64_t stride, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp: a libpng error jumps back there, and the row buffer is still released
  // by the normal return.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendPng, FlushPng);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* from = bits + static_cast<uint64_t>(y) * stride;
    for (int64_t x = 0; x < width; ++x) {
      // The picture stores B, G, R and PNG wants R, G, B, so the bytes 10, 20, 30 go out as 30,
      // 20, 10.
      row[static_cast<size_t>(x) * 3] = from[x * 3 + 2];
      row[static_cast<size_t>(x) * 3 + 1] = from[x * 3 + 1];
      row[static_cast<size_t>(x) * 3 + 2] = from[x * 3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
#endif

}  // namespace

const char* PictureExtension() {
#ifdef HAVE_PNG
  return ".png";
#else
  return ".bmp";
#endif
}

bool WritePicture(const std::string& path, const uint8_t* dib, uint64_t size) {
  if (!dib || size < 40 || Le32(dib) != 40) return false;
  // A top-down picture has a negative height: -100 becomes 100 rows. Widening before the negation
  // keeps the lowest 32-bit value from overflowing.
  const int64_t width = Le32(dib + 4), height = -int64_t{Le32(dib + 8)};
  if (width <= 0 || height <= 0 || dib[14] != 24) return false;
  // Rounds a row up to 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
  const uint64_t bits = stride * static_cast<uint64_t>(height);
  // The size was checked to be at least 40 above, so this subtraction can't wrap.
  if (bits > size - 40) return false;
  std::vector<uint8_t> file;
#ifdef HAVE_PNG
  if (!EncodePng(dib + 40, width, height, stride, &file)) return false;
#else
  // BITMAPFILEHEADER, then the picture as it is (a top-down DIB).
  file.push_back('B');
  file.push_back('M');
  Put32(file, static_cast<uint32_t>(14 + 40 + bits));
  Put32(file, 0);
  Put32(file, 14 + 40);
  file.insert(file.end(), dib, dib + 40 + bits);
#endif
  return WriteBytes(path, file);
}

}  // namespace previewlib
