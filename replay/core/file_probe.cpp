#include "file_probe.h"

#include <cstring>

#include "file_stream.h"
#include "records/spool_file_header.h"

namespace tessaril {
namespace {

// The first eight bytes of a valid file: signature, header size, versions.
bool MatchesHeader(const uint8_t (&first)[8], char a, char b, uint16_t version) {
  uint8_t expected[spool_file::kHeaderBytes] = {};
  SpoolFileHeader h{{a, b}, spool_file::kHeaderSize, version, spool_file::kSecondVersion, 0, 0};
  spool_file::Encode(h, expected);
  return std::memcmp(first, expected, 8) == 0;
}

}  // namespace

int32_t FileProbe(const char* path) {
  FileStream file;  // closes the file on every way out
  // Write sharing as well: the front end may still be appending to the file
  // (drawing objects), and a read-only share would then fail to open it.
  file.Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  uint8_t first[8] = {};
  DWORD got = 0;
  file.Read(first, sizeof first, &got);
  if (got < sizeof first) return kProbeUnknown;
  if (MatchesHeader(first, 'O', 'O', spool_file::kDrawObjectVersion)) return kProbeDrawObjectFile;
  if (MatchesHeader(first, 'D', 'O', spool_file::kDrawCommandVersion)) return kProbeDrawCommandFile;
  if (first[0] == 'B' && first[1] == 'M') return kProbeBitmapFile;
  return kProbeUnknown;
}

}  // namespace tessaril
