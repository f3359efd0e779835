// The output side's send of one sheet data file of 32 MiB (the packet
// framing of the raster output, pieces of 32767 bytes) to the spool
// channel stand-in's printer, beside a plain copy of the same file in the
// same run: read by the print-data reader, written by the queue writer (and
// by the paced writer, which asks the queue's progress every 61440 bytes).
// The per-piece calls of the output thread into the job controller are not
// part of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "channel_store.h"
#include "job_store.h"
#include "output/port_writers.h"
#include "output/print_data_reader.h"

namespace {

constexpr char kPrinter[] = "Bench Printer";
constexpr char kData[] = "C:\\SPOOL\\~OV0001.prn";
constexpr char kCopy[] = "C:\\SPOOL\\copy.prn";
constexpr size_t kPieces = 1024;
constexpr size_t kPieceBytes = 32767;

namespace fs = std::filesystem;

// A Windows tree below a temporary folder with the spool channel in its
// system directory; made once for the process and removed at its end.
class Tree {
 public:
  Tree() {
    root_ = fs::temp_directory_path() / ("bench_output_send_" + std::to_string(getpid()));
    const fs::path system = root_ / "c" / "WINDOWS" / "SYSTEM32";
    std::error_code ec;
    fs::create_directories(system, ec);
    fs::copy_file(fs::path(BENCH_MODULE_DIR) / "Hadrumel.so", system / "Hadrumel.so", ec);
    setenv("PLATFORM_WINDOWS_ROOT", root_.c_str(), 1);
    CreateDirectoryA("C:\\SPOOL", nullptr);
    hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter());
    std::string stream;
    auto word = [&](uint16_t w) {
      stream += static_cast<char>(w & 0xFF);
      stream += static_cast<char>(w >> 8);
    };
    word(0);
    word(10);
    std::string piece(kPieceBytes, '\0');
    for (size_t i = 0; i < kPieces; ++i) {
      for (size_t k = 0; k < kPieceBytes; k += 64) piece[k] = static_cast<char>(i + k);
      word(static_cast<uint16_t>(kPieceBytes | 0x8000));
      stream += piece;
    }
    HANDLE f = CreateFileA(kData, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(f, stream.data(), static_cast<DWORD>(stream.size()), &done, nullptr);
    CloseHandle(f);
    bytes_ = stream.size();
  }
  size_t bytes() const { return bytes_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  size_t bytes_ = 0;
};

Tree& TheTree() {
  static Tree* tree = [] {
    auto* t = new Tree();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(TheTree().root(), ec);
    });
    return t;
  }();
  return *tree;
}

void RemoveDocuments() {
  for (const hadrumel::ChannelDocument& d : hadrumel::ReadChannelDocuments(kPrinter)) {
    DeleteFileA(d.data.c_str());
    DeleteFileA(hadrumel::DescriptionPath(kPrinter, d.id).c_str());
  }
}

void BM_PlainFileCopy(benchmark::State& state) {
  Tree& tree = TheTree();
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    HANDLE in = CreateFileA(kData, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA(kCopy, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD got = 0, put = 0;
    while (ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0)
      WriteFile(out, buffer.data(), got, &put, nullptr);
    CloseHandle(in);
    CloseHandle(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes()));
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Writer>
void BM_OutputSend(benchmark::State& state) {
  Tree& tree = TheTree();
  varnokel::PortJob job;
  job.printer = kPrinter;
  job.document = "Bench";
  job.port = "LPT1:";
  job.port_kind = 100;
  for (auto _ : state) {
    Writer writer(job, varnokel::SystemOutputClock());
    varnokel::PrintDataReader reader(kData);
    if (!writer.OpenDocument() || !reader.Open()) {
      state.SkipWithError("no document or no data file");
      break;
    }
    reader.Reset(0);
    uint32_t n = 0;
    while (const uint8_t* piece = reader.NextPiece(&n)) writer.WriteData(piece, n);
    writer.EndPage();
    writer.FlushData();
    reader.Close();
    writer.CloseDocument();
    state.PauseTiming();
    RemoveDocuments();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.bytes()));
}
BENCHMARK_TEMPLATE(BM_OutputSend, varnokel::QueueWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_OutputSend, varnokel::PacedQueueWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
