// Restart records: the printer data of a job whose printer runs the driver
// package's own print processor, wrapped so that the print processor can
// send a page again. They travel in the printer data stream and in the
// restart files of the spool folder (a ".cmd" command file per job and
// ".ptd" page-data files).
//
// A record is a 16-byte header of four little-endian 32-bit words, then its
// payload:
//   0  payload length (a data record: the piece length, bit 31 set on page
//      data that ends one flush of the raster output)
//   4  kind
//   8  code
//   12 job id of the port writer's document (0 in the cancel mark)
// The identity record's payload (40 bytes): "OVPT", version 1, the printer
// name in 32 bytes (zero-terminated when shorter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace restart_record {

inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kIdentityPayloadBytes = 40;
inline constexpr size_t kIdentityBytes = kHeaderBytes + kIdentityPayloadBytes;
inline constexpr size_t kPrinterNameBytes = 32;
inline constexpr char kMagic[4] = {'O', 'V', 'P', 'T'};
inline constexpr uint32_t kVersion = 1;
// Bit 31 of a data record's length word.
inline constexpr uint32_t kFlushEnd = 0x80000000u;
inline constexpr uint32_t kLengthMask = 0x7FFFFFFFu;

// Kinds.
inline constexpr uint32_t kKindIdentity = 0;
inline constexpr uint32_t kKindFileEnd = 0x10000;
inline constexpr uint32_t kKindCancelMark = 0x20000;
inline constexpr uint32_t kKindData = 0x30000;
inline constexpr uint32_t kKindCommand = 0x40000;

// Codes of the identity record: where it stands.
inline constexpr uint32_t kIdentityStreamWithFiles = 0;
inline constexpr uint32_t kIdentityStreamInline = 1;
inline constexpr uint32_t kIdentityCommandFile = 2;
inline constexpr uint32_t kIdentityPageData = 3;

// Codes of the command records.
inline constexpr uint32_t kCommandBegin = 1;           // words: 1, 2 (queue) or 1
inline constexpr uint32_t kCommandSheet = 2;           // words: 1, copies, 2 or 0, tiles, printed tiles
inline constexpr uint32_t kCommandFile = 3;            // the command file's path
inline constexpr uint32_t kCommandPageFile = 0x10003;  // a page-data file's path
inline constexpr uint32_t kCommandPageEnd = 4;
inline constexpr uint32_t kCommandJobEnd = 5;
inline constexpr uint32_t kCommandCancelled = 6;

// Codes of the data records: the data class of the piece.
inline constexpr uint32_t kDataPage = 0x20000;
inline constexpr uint32_t kDataJobStart = 0;
inline constexpr uint32_t kDataClass2 = 0x10000;
inline constexpr uint32_t kDataPageEnd = 0x10001;
inline constexpr uint32_t kDataJobEnd = 1;

// Code of the cancel mark.
inline constexpr uint32_t kCancelMarkCode = 1;

struct Header {
  uint32_t length;
  uint32_t kind;
  uint32_t code;
  uint32_t job_id;
};

inline void PutWord(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetWord(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

inline void EncodeHeader(const Header& h, uint8_t* out) {
  PutWord(out, h.length);
  PutWord(out + 4, h.kind);
  PutWord(out + 8, h.code);
  PutWord(out + 12, h.job_id);
}

inline Header DecodeHeader(const uint8_t* in) {
  return Header{GetWord(in), GetWord(in + 4), GetWord(in + 8), GetWord(in + 12)};
}

// The payload length a header announces (bit 31 of a data record's length
// word is a flag, not a length).
inline uint32_t PayloadBytes(const Header& h) { return h.kind == kKindData ? h.length & kLengthMask : h.length; }

// The identity record: code `code`, the printer name cut to 31 bytes and
// zero-filled.
inline void EncodeIdentity(uint32_t code, uint32_t job_id, const std::string& printer, uint8_t (&out)[kIdentityBytes]) {
  std::memset(out, 0, sizeof(out));
  EncodeHeader(Header{static_cast<uint32_t>(kIdentityPayloadBytes), kKindIdentity, code, job_id}, out);
  std::memcpy(out + 16, kMagic, 4);
  PutWord(out + 20, kVersion);
  std::memcpy(out + 24, printer.data(), printer.size() < kPrinterNameBytes ? printer.size() : kPrinterNameBytes - 1);
}

}  // namespace restart_record
