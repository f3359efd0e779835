/*
 * Reads back what the tests compare: the channel's documents for a printer, the bytes of one of
 * them, and the bytes of a file.
 */
#include "output_fixture.h"

namespace varnokel::testing {

std::vector<hadrumel::ChannelDocument> Documents(const std::string& printer) {
  return hadrumel::ReadChannelDocuments(printer);
}

std::string DocumentBytes(const hadrumel::ChannelDocument& document) {
  std::vector<uint8_t> bytes;
  if (!hadrumel::ReadDocumentBytes(document, &bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

std::string FileBytes(const std::string& path) {
  // Shares for writing too, so a file still being written can be read; one that cannot be opened
  // gives an empty string.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace varnokel::testing
