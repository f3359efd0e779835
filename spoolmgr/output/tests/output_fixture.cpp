/*
 * Wraps the channel store and port data readers so that tests can compare printed output as
 * strings.
 */
#include "output/tests/output_fixture.h"

#include "port_data.h"

namespace varnokel::testing {

std::vector<hadrumel::ChannelDocument> Documents(const std::string& printer) {
  return hadrumel::ReadChannelDocuments(printer);
}

std::string DocumentBytes(const hadrumel::ChannelDocument& document) {
  std::vector<uint8_t> bytes;
  // A failed read looks the same as a document without bytes.
  if (!hadrumel::ReadDocumentBytes(document, &bytes)) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  // Anything a failed read left in the buffer is dropped.
  return portdata::ReadWholeFile(path, &bytes) ? bytes : std::string();
}

}  // namespace varnokel::testing
