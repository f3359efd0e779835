// Feeds arbitrary bytes to the reader of what reached a printer: the first
// two bytes give the length of the document, the rest is what every
// restart file the document names reads as (the reader itself decides
// which names it opens). The pieces it gives never hold more bytes than
// were read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t length = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string document = input.substr(0, length);
  const std::string files = length < input.size() ? input.substr(length) : std::string();
  size_t reads = 0;
  const portdata::FileReader read = [&](const std::string& path, std::string* bytes) {
    if (!portdata::IsRestartFileName("C:\\SPOOL", path, ".ptd") &&
        !portdata::IsRestartFileName("C:\\SPOOL", path, ".cmd"))
      std::abort();  // the reader asked for a file it must not open
    ++reads;
    *bytes = files;
    return true;
  };
  portdata::PortData out;
  std::string error;
  const bool ok = portdata::ReadPortData(document, "C:\\SPOOL\\", read, &out, &error);
  if (!out.restart && (!ok || out.printer_data != document)) std::abort();
  if (out.printer_data.size() > document.size() + reads * files.size()) std::abort();
  size_t total = 0;
  for (const portdata::Piece& p : out.pieces) total += p.bytes.size();
  if (out.restart && total != out.printer_data.size()) std::abort();
  if (!ok && error.empty()) std::abort();
  portdata::DescribeRecords(out.stream);
  return 0;
}
