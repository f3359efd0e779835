// Writes the seeds of the spool channel stand-in's fuzz corpus, each a control
// byte (channel_store_fuzz.h) and a body: a description file as the channel
// writes it; a short description that is also an 8-byte-entry channel list
// and a reply; the printer's failure and short-write values (all failures
// off, writes of at most two bytes) before a description line; a port list.
// Usage: channel_store_seeds <dir>
#include <cstdio>
#include <cstring>
#include <string>

#include "channel_store.h"
#include "channel_store_fuzz.h"
#include "fuzz_files.h"

namespace {

bool Write(const std::string& path, uint8_t control, const std::string& body) {
  return fuzz_files::WriteSeed(path, {control}, body.data(), body.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: channel_store_seeds <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  hadrumel::ChannelDocument d;
  d.id = 1;
  d.name = "Sheet one";
  d.output = "LPT1:";
  d.datatype = "RAW";
  d.mode = 2;
  d.data = "C:\\WINDOWS\\SPOOL\\PRINTERS\\Fuzz Printer\\1.PRN";
  d.ended = true;
  d.bytes = 12;
  bool ok = Write(dir + "/description", 0, hadrumel::DescriptionText(d));
  ok &= Write(dir + "/bidi_list_and_reply", channel_fuzz::kBidiKey, "Name=Bidi sheet\nEnded=1\n");
  std::string values(40, '\0');
  values[36] = 2;  // Short7, the tenth value
  ok &= Write(dir + "/short_writes", channel_fuzz::kPrinterValues | 4, values + "\nName=Limited\n");
  const char ports[] = "LPT2:\0\\\\server\\share\0FILE:\0";
  ok &= Write(dir + "/port_list", channel_fuzz::kPortList, std::string(ports, sizeof(ports)));
  return ok ? 0 : 1;
}
