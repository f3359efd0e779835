// The row converter: one member per depth and output order, chosen once per
// row; each destination pixel of the clipped span is written once.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

#include "raster/processor_forms.h"
#include "raster/rle.h"
#include "raster/stretch.h"

#ifdef RASTER_X86_FORMS
#include <immintrin.h>
#define RASTER_DIB_X86 1
#endif

namespace raster {
namespace {

// Three bytes of each mapped source pixel, in the order given, four bytes
// stored per pixel (the fourth overwritten by the next); the last pixel
// gets its three only.
template <int kFirst, int kLast>
void CopyMapped(const uint8_t* row, const uint32_t* at, size_t from, size_t n, uint8_t* out) {
  out += 3 * from;
  for (size_t k = from; k + 1 < n; ++k, out += 3) {
    const uint8_t* sp = row + at[k];
    const uint32_t v = uint32_t{sp[kFirst]} | (uint32_t{sp[1]} << 8) | (uint32_t{sp[kLast]} << 16);
    std::memcpy(out, &v, 4);
  }
  if (from < n) {
    const uint8_t* sp = row + at[n - 1];
    out[0] = sp[kFirst], out[1] = sp[1], out[2] = sp[kLast];
  }
}

#ifdef RASTER_DIB_X86
// Eight pixels a step: a gather of four bytes at each source pixel, the
// three wanted bytes of each packed to 24 and stored as 32; the eight past
// them belong to the next step or the tail. Answers the pixels done, a
// multiple of eight that leaves at least three (nine bytes) to the tail, so
// no store passes the span. Every source byte read lies within the four
// bytes at a pixel's offset: the caller makes sure they are in the bits.
template <bool kSwap>
__attribute__((target("avx2"))) size_t CopyMappedAvx2(const uint8_t* row, const uint32_t* at, size_t n,
                                                       uint8_t* out) {
  const __m256i pack = kSwap ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                                5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                             : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                                5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t k = 0;
  for (; k + 11 <= n; k += 8) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k));
    const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), index, 1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * k), packed);
  }
  return k;
}

bool HaveAvx2() { return DibGatherSupported(); }

#ifdef RASTER_DIB_BYTE_STEPS
// Twenty-one pixels a step: the step's source bytes (at most 64 from its
// base, loaded under a mask, so nothing past them is read), one byte
// permutation into the step's 63 destination bytes, a second to swap each
// pixel's first and last byte for the other order, one plain 64-byte store
// (a store under a mask holds back the next step's load on this processor
// family); the last step stores its pixels only, under a mask.
template <bool kSwap>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void CopyStepsVbmi(const uint8_t* row, const uint8_t* steps,
                                                                           const uint32_t* base,
                                                                           const uint8_t* span, size_t n,
                                                                           uint8_t* out) {
  uint8_t swap_index[64];
  for (int i = 0; i < 64; ++i) swap_index[i] = static_cast<uint8_t>(i < 63 ? i - i % 3 + 2 - i % 3 : 63);
  const __m512i swap = _mm512_loadu_si512(swap_index);
  for (size_t k = 0, s = 0; k < n; k += 21, ++s) {
    const __mmask64 load = span[s] >= 64 ? ~__mmask64{0} : (__mmask64{1} << span[s]) - 1;
    const size_t pixels = std::min<size_t>(21, n - k);
    const __mmask64 store = (__mmask64{1} << (3 * pixels)) - 1;
    const __m512i source = _mm512_maskz_loadu_epi8(load, row + base[s]);
    __m512i picked = _mm512_permutex2var_epi8(source, _mm512_loadu_si512(steps + 64 * s), source);
    if (kSwap) picked = _mm512_permutex2var_epi8(picked, swap, picked);
    if (k + 21 < n)
      _mm512_storeu_si512(out + 3 * k, picked);  // its 64th byte is the next step's first
    else
      _mm512_mask_storeu_epi8(out + 3 * k, store, picked);
  }
}

bool HaveVbmi() { return DibByteStepsSupported(); }
#endif  // RASTER_DIB_BYTE_STEPS
#endif

int64_t EndOf(int64_t a, int32_t limit) { return std::clamp<int64_t>((a + 0x8000) / 65536, 0, limit); }

void DeriveMask(uint16_t m, uint8_t* shift, uint8_t* count) {
  int k = 0;
  while ((uint32_t{1} << k) < m) ++k;
  *shift = static_cast<uint8_t>(16 - k);
  const uint32_t t = ((uint32_t{m} << *shift) >> 8) & 0xFF;
  int j = 0;
  while ((uint32_t{1} << j) <= 255 - t) ++j;
  *count = static_cast<uint8_t>(8 - j);
}

}  // namespace

bool DibGatherSupported() {
  static const bool have = cpu_forms::Takes(kDibGatherForm);
  return have;
}

bool DibByteStepsSupported() {
  static const bool have = cpu_forms::Takes(kDibByteStepsForm);
  return have;
}

bool ReadDibHeader(ByteView info, DibHeader* out) {
  if (info.data == nullptr || info.size < 40) return false;
  auto u32 = [&](size_t o) {
    return static_cast<uint32_t>(info.data[o]) | (static_cast<uint32_t>(info.data[o + 1]) << 8) |
           (static_cast<uint32_t>(info.data[o + 2]) << 16) | (static_cast<uint32_t>(info.data[o + 3]) << 24);
  };
  out->size = u32(0);
  out->width = static_cast<int32_t>(u32(4));
  out->height = static_cast<int32_t>(u32(8));
  out->planes = static_cast<uint16_t>(info.data[12] | (info.data[13] << 8));
  out->bit_count = static_cast<uint16_t>(info.data[14] | (info.data[15] << 8));
  out->compression = u32(16);
  out->colours_used = u32(32);
  return true;
}

bool DibLineConverter::Setup(const StretchGeometry& g, ByteView bits, const DibHeader& header, const Rgb* table,
                             const uint8_t* grey, const uint16_t masks[3], int bytes_per_pixel) {
  mapped_ = false;
  mirror_x_ = g.mirror_x;
  const bool mirror_y = g.mirror_y;
  clipped_width_ = g.right - g.left;
  clipped_height_ = g.bottom - g.top;
  left_bytes_ = int64_t{g.left} * bytes_per_pixel;
  int32_t y0 = g.source_y;
  source_width_ = g.source_width;
  source_height_ = g.source_height;
  depth_ = header.bit_count;
  table_ = table;
  grey_ = grey;
  bits_ = bits.data;
  const size_t size = bits.size;
  bits_end_ = bits.data ? bits.data + size : nullptr;
  stride_ = ((int64_t{header.width} * depth_ + 7) / 8 + 3) & ~int64_t{3};
  step_x_ = g.step_x;
  step_y_ = g.step_y;
  start_x_ = g.start_x;
  accumulator_y_ = g.start_y;
  rows_done_ = 0;
  rows_read_ = 0;
  if (header.compression == kBiRle8 || header.compression == kBiRle4) {
    if (bits.origin != 0) return false;  // a coded stream is read from its start
    if (!DecodeRle(bits, header.width, depth_ == 4, g.source_x, y0, mirror_y)) return false;
    depth_ = 8;
    first_column_ = mirror_x_ ? source_width_ - 1 : 0;
  } else {
    // The rows and columns read must lie in the bits.
    const int64_t first = int64_t{y0} * stride_;
    const int64_t last = int64_t{y0 + source_height_ - 1} * stride_ +
                         ((int64_t{g.source_x} + source_width_) * depth_ + 7) / 8;
    const int64_t origin = static_cast<int64_t>(bits.origin);
    if (bits_ == nullptr || first < origin || last - origin > static_cast<int64_t>(size)) return false;
    row_ = (mirror_y ? stride_ * y0 : stride_ * (int64_t{y0} + source_height_ - 1)) - origin;
    if (!mirror_y) stride_ = -stride_;
    first_column_ = mirror_x_ ? g.source_x + source_width_ - 1 : g.source_x;
  }
  static constexpr uint16_t k555[3] = {0x7C00, 0x03E0, 0x001F};
  for (int i = 0; i < 3; ++i) {
    mask_[i] = masks ? masks[i] : k555[i];
    DeriveMask(mask_[i], &shift_[i], &count_[i]);
  }
  if (depth_ == 24 && !rle_ && !reference_rows_) MapColumns();
  return true;
}

void DibLineConverter::MapColumns() {
  // Byte offsets within a row must fit the map's entries; a row that wide
  // is converted column by column.
  const int64_t widest = 3 * (int64_t{first_column_} + (mirror_x_ ? 0 : source_width_));
  if (first_column_ < 0 || widest > int64_t{UINT32_MAX} || clipped_width_ <= 0) return;
  ColumnMap& m = *map_;
  bool steps_wanted = false;
#ifdef RASTER_DIB_BYTE_STEPS
  steps_wanted = byte_steps_ && HaveVbmi();
#endif
  if (m.made && m.first_column == first_column_ && m.source_width == source_width_ &&
      m.clipped_width == clipped_width_ && m.start_x == start_x_ && m.step_x == step_x_ && m.mirror_x == mirror_x_ &&
      m.steps_wanted == steps_wanted) {
    mapped_ = !m.column_bytes.empty();
    return;
  }
  m.made = false;
  m.column_bytes.clear();
  m.step_bytes.clear();
  try {
    m.column_bytes.reserve(static_cast<size_t>(clipped_width_));
  } catch (const std::bad_alloc&) {
    return;
  }
  const int step = mirror_x_ ? -1 : 1;
  int64_t c = first_column_;
  int64_t a = start_x_;
  int64_t d = 0;
  for (int32_t i = 0; i < source_width_ && d < clipped_width_; ++i, c += step) {
    a += step_x_;
    const int64_t v = a + 0x8000;
    const int64_t f = v < 0 ? 0 : std::min<int64_t>(v >> 16, clipped_width_);
    for (; d < f; ++d) m.column_bytes.push_back(static_cast<uint32_t>(3 * c));
  }
  m.widest_byte = m.column_bytes.empty() ? 0 : *std::max_element(m.column_bytes.begin(), m.column_bytes.end());
  if (steps_wanted) MapSteps();
  m.first_column = first_column_, m.source_width = source_width_, m.clipped_width = clipped_width_;
  m.start_x = start_x_, m.step_x = step_x_, m.mirror_x = mirror_x_, m.steps_wanted = steps_wanted;
  m.made = true;
  mapped_ = !m.column_bytes.empty();
}

void DibLineConverter::MapSteps() {
  ColumnMap& m = *map_;
  const std::vector<uint32_t>& at = m.column_bytes;
  const size_t n = at.size();
  const size_t steps = (n + 20) / 21;
  try {
    m.step_bytes.assign(64 * steps, 0);
    m.step_base.resize(steps);
    m.step_span.resize(steps);
  } catch (const std::bad_alloc&) {
    m.step_bytes.clear();
    return;
  }
  for (size_t s = 0; s < steps; ++s) {
    const size_t k = 21 * s, end = std::min(n, k + 21);
    const auto [lo, hi] = std::minmax_element(at.begin() + k, at.begin() + end);
    if (*hi - *lo > 61) {
      m.step_bytes.clear();
      return;
    }
    m.step_base[s] = *lo;
    m.step_span[s] = static_cast<uint8_t>(*hi - *lo + 3);
    uint8_t* bytes = m.step_bytes.data() + 64 * s;
    for (size_t p = k; p < end; ++p, bytes += 3) {
      const uint32_t first = at[p] - *lo;
      bytes[0] = static_cast<uint8_t>(first), bytes[1] = static_cast<uint8_t>(first + 1);
      bytes[2] = static_cast<uint8_t>(first + 2);
    }
  }
}

template <RowOrder Order>
void DibLineConverter::ConvertMappedRow(uint8_t* line) const {
  uint8_t* out = line + left_bytes_;
  const uint8_t* row = bits_ + row_;
  const ColumnMap& m = *map_;
  const uint32_t* at = m.column_bytes.data();
  const size_t n = m.column_bytes.size();
  constexpr int kFirst = Order == RowOrder::Band ? 0 : 2, kLast = 2 - kFirst;
  size_t done = 0;
#ifdef RASTER_DIB_BYTE_STEPS
  if (vector_rows_ && !m.step_bytes.empty()) {
    CopyStepsVbmi<Order != RowOrder::Band>(row, m.step_bytes.data(), m.step_base.data(), m.step_span.data(), n, out);
    return;
  }
#endif
#ifdef RASTER_DIB_X86
  // The gather reads four bytes at a pixel: one past it, which must still be
  // in the bits (so not for the last row in memory when its last pixel is
  // read).
  if (vector_rows_ && HaveAvx2() && m.widest_byte <= static_cast<uint32_t>(INT32_MAX) && row < bits_end_ &&
      static_cast<size_t>(bits_end_ - row) >= size_t{m.widest_byte} + 4)
    done = CopyMappedAvx2<Order != RowOrder::Band>(row, at, n, out);
#endif
  CopyMapped<kFirst, kLast>(row, at, done, n, out);
}

bool DibLineConverter::DecodeRle(ByteView bits, int32_t width, bool rle4, int32_t column, int32_t y0,
                                 bool mirror_y) {
  // Only the rows that will be converted (those that cover a destination
  // row, at most the clipped height) and only the columns read are kept, and
  // a row without a set pixel there shares one zero row: what is held is
  // bounded by the band and by what the stream really draws, never by the
  // header's claimed size.
  const int32_t h = source_height_;
  const size_t window = static_cast<size_t>(source_width_);
  if (width <= 0 || h <= 0 || column < 0 || int64_t{column} + source_width_ > width) return false;
  std::vector<bool> keep;
  try {
    keep.assign(static_cast<size_t>(h), false);
    rle_rows_.assign(static_cast<size_t>(h), 0);
    decoded_.assign(window, 0);  // the shared zero row at offset 0
    scratch_.assign(static_cast<size_t>(width), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int64_t acc = accumulator_y_;
  int64_t done = 0;
  for (int32_t k = 0; k < h && done < clipped_height_; ++k) {
    acc += step_y_;
    const int64_t end = EndOf(acc, clipped_height_);
    if (end > done) keep[static_cast<size_t>(k)] = true, done = end;
  }
  RleDecoder decoder(bits.data, bits.size, width, rle4);
  for (int32_t i = 0; i < y0 && decoder.state() != RleDecoder::EndOfBitmap; ++i) decoder.NextRow(nullptr);
  // The stream holds rows bottom-up; k counts rows in the order they are read.
  for (int32_t i = 0; i < h && decoder.state() != RleDecoder::EndOfBitmap; ++i) {
    const size_t k = static_cast<size_t>(mirror_y ? i : h - 1 - i);
    if (!keep[k]) {
      decoder.NextRow(nullptr);
      continue;
    }
    decoder.NextRow(scratch_.data());
    const uint8_t* from = scratch_.data() + column;
    if (std::all_of(from, from + window, [](uint8_t b) { return b == 0; })) continue;
    try {
      rle_rows_[k] = decoded_.size();
      decoded_.insert(decoded_.end(), from, from + window);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  scratch_ = {};
  rle_ = true;
  return true;
}

Rgb DibLineConverter::ReadColour(const uint8_t* row, int64_t c) const {
  switch (depth_) {
    case 32:
      return {row[4 * c], row[4 * c + 1], row[4 * c + 2]};
    case 24:
      return {row[3 * c], row[3 * c + 1], row[3 * c + 2]};
    default: {  // 16
      const uint32_t p = row[2 * c] | (row[2 * c + 1] << 8);
      uint8_t ch[3];
      for (int i = 0; i < 3; ++i) {
        const uint32_t v = ((p & mask_[i]) << shift_[i]) >> 8;
        ch[i] = static_cast<uint8_t>(v + (v >> count_[i]));
      }
      return {ch[2], ch[1], ch[0]};
    }
  }
}

template <int Depth, RowOrder Order>
void DibLineConverter::ConvertRow(uint8_t* line) const {
  uint8_t* out = line + left_bytes_;
  const uint8_t* row = rle_ ? decoded_.data() + rle_rows_[static_cast<size_t>(rows_read_)] : bits_ + row_;
  const int step = mirror_x_ ? -1 : 1;
  int64_t c = first_column_;
  int64_t a = start_x_;
  int64_t d = 0;
  Rgb colour{255, 255, 255};
  uint8_t grey = 255;
  // a only grows, so the ends only grow: once the span is full the row is done.
  for (int32_t i = 0; i < source_width_ && d < clipped_width_; ++i, c += step) {
    a += step_x_;
    const int64_t v = a + 0x8000;
    const int64_t f = v < 0 ? 0 : std::min<int64_t>(v >> 16, clipped_width_);
    if (f <= d) continue;
    if constexpr (Depth == 24 && Order != RowOrder::Gray) {
      // The common case, read straight into the destination.
      const uint8_t* sp = row + 3 * c;
      uint8_t* o = out + 3 * d;
      const uint8_t c0 = Order == RowOrder::Band ? sp[0] : sp[2], c2 = Order == RowOrder::Band ? sp[2] : sp[0];
      const uint8_t c1 = sp[1];
      for (int64_t k = d; k < f; ++k, o += 3) o[0] = c0, o[1] = c1, o[2] = c2;
      d = f;
      continue;
    } else if constexpr (Depth <= 8) {
      unsigned index;
      if constexpr (Depth == 1)
        index = (row[c >> 3] >> (7 - (c & 7))) & 1;
      else if constexpr (Depth == 4)
        index = (c & 1) ? row[c >> 1] & 0x0F : row[c >> 1] >> 4;
      else
        index = row[c];
      if constexpr (Order == RowOrder::Gray)
        grey = grey_[index];
      else
        colour = table_[index];
    } else {
      colour = ReadColour(row, c);
      if constexpr (Order == RowOrder::Gray) grey = static_cast<uint8_t>((colour.green * 59 + colour.red * 30 + colour.blue * 11) / 100);
    }
    for (int64_t k = d; k < f; ++k) {
      if constexpr (Order == RowOrder::Gray) {
        out[k] = grey;
      } else if constexpr (Order == RowOrder::Band) {
        out[3 * k] = colour.blue, out[3 * k + 1] = colour.green, out[3 * k + 2] = colour.red;
      } else {
        out[3 * k] = colour.red, out[3 * k + 1] = colour.green, out[3 * k + 2] = colour.blue;
      }
    }
    d = f;
  }
}

uint16_t DibLineConverter::ConvertNextRow(uint8_t* line, RowOrder order) {
  accumulator_y_ += step_y_;
  int64_t end = EndOf(accumulator_y_, clipped_height_);
  if (rows_done_ >= clipped_height_ || rows_read_ >= source_height_) return 0;
  end = std::min<int64_t>(end, clipped_height_);
  using Fn = void (DibLineConverter::*)(uint8_t*) const;
  auto pick = [&](auto depth_tag) -> Fn {
    constexpr int D = decltype(depth_tag)::value;
    switch (order) {
      case RowOrder::Band: return &DibLineConverter::ConvertRow<D, RowOrder::Band>;
      case RowOrder::Bitmap: return &DibLineConverter::ConvertRow<D, RowOrder::Bitmap>;
      default: return &DibLineConverter::ConvertRow<D, RowOrder::Gray>;
    }
  };
  Fn fn;
  switch (depth_) {
    case 1: fn = pick(std::integral_constant<int, 1>{}); break;
    case 4: fn = pick(std::integral_constant<int, 4>{}); break;
    case 8: fn = pick(std::integral_constant<int, 8>{}); break;
    case 16: fn = pick(std::integral_constant<int, 16>{}); break;
    case 24: fn = pick(std::integral_constant<int, 24>{}); break;
    case 32: fn = pick(std::integral_constant<int, 32>{}); break;
    default: return 0xFFFF;
  }
  if (mapped_ && order != RowOrder::Gray)
    fn = order == RowOrder::Band ? &DibLineConverter::ConvertMappedRow<RowOrder::Band>
                                 : &DibLineConverter::ConvertMappedRow<RowOrder::Bitmap>;
  // A row that covers no destination row is not converted: nothing of it
  // is drawn, and the band row it would fill belongs to the next one.
  if (end > rows_done_) (this->*fn)(line);
  row_ += stride_;
  ++rows_read_;
  const int64_t n = std::max<int64_t>(end - rows_done_, 0);
  rows_done_ = static_cast<int32_t>(std::max<int64_t>(end, rows_done_));
  return static_cast<uint16_t>(n);
}

}  // namespace raster
