// read_port_data: what reached a printer of the spool channel stand-in.
//
//   read_port_data <printer> [<spool folder>] [--data <file>]
//   read_port_data --file <document> [<spool folder>] [--data <file>]
//
// Lists each document of the printer (or the one document file): its
// records when it is a restart stream, with the restart files it names read
// from the spool folder (default C:\WINDOWS\SPOOL\ORVIK), and the bytes of
// printer data it carries. --data writes the printer data of the last
// document to a file of the host.
#include <cstdio>
#include <string>
#include <vector>

#include "channel_store.h"
#include "port_data.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: read_port_data <printer> [<spool folder>] [--data <file>]\n"
               "       read_port_data --file <document> [<spool folder>] [--data <file>]\n");
  return 2;
}

bool Show(const std::string& title, const std::string& bytes, const std::string& folder, std::string* data) {
  portdata::PortData port;
  std::string error;
  const bool ok = portdata::ReadPortData(bytes, folder, &port, &error);
  std::printf("%s: %zu bytes, %s\n", title.c_str(), bytes.size(), port.restart ? "restart records" : "printer data");
  if (port.restart) {
    std::printf("  printer \"%s\", job %u, %s, command file %s\n", port.printer.c_str(),
                static_cast<unsigned>(port.job_id), port.mode == 2 ? "inline" : "page-data files",
                port.command_file.c_str());
    std::fputs(portdata::DescribeRecords(port.stream).c_str(), stdout);
    for (const std::string& f : port.page_files) std::printf("  page-data file %s\n", f.c_str());
    std::printf("  %zu pieces, %d page ends%s%s\n", port.pieces.size(), port.page_ends, port.job_end ? ", job end" : "",
                port.cancelled ? ", cancelled" : "");
  }
  std::printf("  %zu bytes of printer data\n", port.printer_data.size());
  if (!ok) std::printf("  error: %s\n", error.c_str());
  *data = port.printer_data;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data_out, file;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size())
      data_out = args[++i];
    else if (args[i] == "--file" && i + 1 < args.size())
      file = args[++i];
    else
      rest.push_back(args[i]);
  }
  if ((file.empty() && rest.empty()) || rest.size() > (file.empty() ? 2u : 1u)) return Usage();
  const std::string folder = rest.size() > (file.empty() ? 1u : 0u) ? rest.back() : "C:\\WINDOWS\\SPOOL\\ORVIK";
  bool ok = true;
  std::string data;
  if (!file.empty()) {
    std::string bytes;
    if (!portdata::ReadWholeFile(file, &bytes)) {
      std::fprintf(stderr, "read_port_data: cannot read %s\n", file.c_str());
      return 1;
    }
    ok = Show(file, bytes, folder, &data);
  } else {
    const std::vector<hadrumel::ChannelDocument> documents = hadrumel::ReadChannelDocuments(rest[0]);
    if (documents.empty()) std::printf("%s: no documents\n", rest[0].c_str());
    for (const hadrumel::ChannelDocument& d : documents) {
      std::vector<uint8_t> bytes;
      hadrumel::ReadDocumentBytes(d, &bytes);
      const std::string title = "document " + std::to_string(d.id) + " \"" + d.name + "\" to " + d.output + " (mode " +
                                std::to_string(d.mode) + (d.ended ? ", ended)" : ", open)");
      ok = Show(title, std::string(bytes.begin(), bytes.end()), folder, &data) && ok;
    }
  }
  if (!data_out.empty()) {
    FILE* out = std::fopen(data_out.c_str(), "wb");
    if (!out || std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
      std::fprintf(stderr, "read_port_data: cannot write %s\n", data_out.c_str());
      if (out) std::fclose(out);
      return 1;
    }
    std::fclose(out);
  }
  return ok ? 0 : 1;
}
