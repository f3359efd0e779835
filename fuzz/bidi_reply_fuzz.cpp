// Feeds arbitrary bytes to the parser of the printer's configuration reply,
// then builds the configuration record and result from what it parsed. The
// reply comes from the printer: no field of it may make the parser read past
// the reply or the record builder write past its 112 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bidi_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the reply is caught.
  std::vector<char> reply(data, data + size);
  size_t body = 0;
  const bool framed = quillent::ReplyBody(reply.data(), reply.size(), &body);
  // Unframed input is parsed whole, so that every byte reaches the parser.
  const char* p = framed ? reply.data() + body : reply.data();
  const size_t n = framed ? reply.size() - body : reply.size();
  quillent::BidiReply parsed;
  quillent::ParseBidiReply(p, n, &parsed);
  std::vector<uint8_t> record(quillent::kConfigRecordSize);
  for (uint16_t ink : {uint16_t{0x0006}, uint16_t{0x410F}, uint16_t{0x5104}}) {
    quillent::BuildConfigRecord(parsed, ink, record.data());
    for (bool trays : {false, true}) {
      quillent::JobMedia job;
      job.source = static_cast<int16_t>(size % 9);
      job.paper = 9;
      job.media = 1;
      job.check_trays = trays;
      quillent::ConfigurationResult(parsed, ink, 0x10000005, 4, job);
    }
  }
  return 0;
}
