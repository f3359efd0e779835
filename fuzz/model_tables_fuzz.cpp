// Fuzz entry point of the raster-output library's readers of outside bytes:
// the model tables behind the print settings and the command writer (a job
// record, then tables as {u16 id - 10001, u16 word count, words}), and the
// printer-data decoder over the same bytes. Every malformed input must end
// in the library's own failure, never a fault.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "command_writer.h"
#include "printer_data.h"
#include "raster_failure.h"

#include "model_tables_fuzz.h"

namespace {

class FuzzTables : public brostain::ResourceSource {
 public:
  std::map<int, std::vector<uint8_t>> tables;
  brostain::ResourceBytes Find(int id, int type) const override {
    auto it = tables.find(id);
    if (type != 3000 || it == tables.end()) return {};
    brostain::ResourceBytes b;
    b.data = it->second.empty() ? &empty_ : it->second.data();
    b.size = static_cast<uint32_t>(it->second.size());
    return b;
  }
  void Release(const brostain::ResourceBytes&) const override {}

 private:
  uint8_t empty_ = 0;
};

// Counts what the writer sends.
int WINAPI Take(void* context, const void*, DWORD length) {
  if (context != nullptr) *static_cast<size_t*>(context) += length;
  return 1;
}

}  // namespace

int model_tables_fuzz::Run(const uint8_t* data, size_t size, Result* result) {
  Result r;
  uint8_t record[92] = {};
  if (size > 0) std::memcpy(record, data, size < 92 ? size : 92);
  FuzzTables tables;
  size_t i = size < 92 ? size : 92;
  while (i + 4 <= size) {
    const int id = 10001 + (data[i] | data[i + 1] << 8) % 13;
    const size_t words = data[i + 2] | data[i + 3] << 8;
    i += 4;
    const size_t n = std::min(words * 2, size - i);
    tables.tables[id].assign(data + i, data + i + n);
    i += n;
  }
  try {
    brostain::SpoolOutStream stream(true, &Take, &r.sent);
    brostain::CommandWriter writer(brostain::JobBytes::Copy(record), tables, stream);
    writer.JobStart();
    writer.PageEnd();
    writer.set_abort(1);
    writer.PageEnd();
    writer.JobEnd();
    stream.Flush();
    r.written = true;
  } catch (const brostain::RasterFailure& e) {
    r.failure = e.what();
  }
  const std::vector<uint8_t> bytes(data, data + (data ? size : 0));
  rasterdecode::DecodedStream decoded;
  std::string error;
  // A smaller budget than a real job's keeps each run quick; the budget's
  // rules are the same at any size.
  r.decoded = rasterdecode::DecodePrinterData(bytes, &decoded, &error, uint64_t{1} << 26);
  r.decode_error = error;
  std::vector<uint8_t> unframed;
  std::vector<int> controls;
  rasterdecode::Unframe(bytes, &unframed, &controls, &error);
  if (result != nullptr) *result = r;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return model_tables_fuzz::Run(data, size, nullptr);
}
