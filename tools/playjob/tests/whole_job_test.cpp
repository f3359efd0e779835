// Whole jobs: the sample printer and its sample jobs written as the driver's
// installation and front end write them, printed through the built modules
// by the spool manager's job controller with its threads, and the printer
// data decoded back into dots that are compared with the sheet that was
// drawn; the same data, byte for byte, as the replay engine driven directly
// in the spool manager's order of calls writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "channel_store.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "controller/job_controller.h"
#include "play_job.h"
#include "../../rasterdecode/printer_data.h"  // beside the properties library's own printer_data.h
#include "sample_jobs.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "samples.h"

namespace playjob::testing {
namespace {

using samplejob::Box;
using samplejob::JobKind;

// The replay engine's print documents are not built yet: every valid
// ReplayCreateDoc still fails with status 404, so the jobs cannot print.
// Flip this when the documents land.
constexpr bool kDocumentsBuilt = true;
#define SKIP_UNTIL_DOCUMENTS() \
  if (!kDocumentsBuilt) GTEST_SKIP() << "the replay engine's print documents are not built yet"

std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WholeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(samplejob::WriteSamplePrinter({SAMPLE_MODEL}, TEST_MODULE_DIR, &error)) << error;
    root_.InstallModule(samplejob::ModuleFileName("PlayJobHost"));
    host_ = LoadLibraryA("PLAYJOBHOST.DLL");
    ASSERT_NE(host_, nullptr);
    output_ = root_.host_root() + "/printer-data.prn";
    direct_ = root_.host_root() + "/direct.prn";
  }
  void TearDown() override {
    if (host_) FreeLibrary(host_);
  }

  // Builds and spools a job; answers its journal.
  std::string Spool(JobKind kind, const samplejob::JobOptions& options = {}) {
    std::string error;
    EXPECT_TRUE(samplejob::BuildSampleJob(kind, options, &job_, &error)) << error;
    EXPECT_TRUE(samplejob::WriteSampleJob(job_, samplejob::kSpoolFolder, "0001", &written_, &error)) << error;
    return written_.journal;
  }

  // The engine alone, in the spool manager's order of calls.
  bool Play(const std::string& journal) { return PlayDirect(host_, PlayOptions{journal, output_}, &result_); }
  // Through the job controller; the user chooses the output file.
  bool Print(const std::string& journal, const std::string& output) {
    dialog_.QueueAnswer(output);
    return PrintJob(host_, PlayOptions{journal, output}, &printed_);
  }

  rasterdecode::DecodedStream Decoded(const std::string& file) {
    rasterdecode::DecodedStream d;
    std::string error;
    EXPECT_TRUE(rasterdecode::DecodePrinterData(ReadHostFile(file), &d, &error)) << error;
    return d;
  }
  rasterdecode::DecodedStream Decoded() { return Decoded(output_); }

  bool OutputExists() const { return GetFileAttributesA(output_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  platform::testing::ScopedWindowsRoot root_;
  platform::testing::ScopedSaveFileDialog dialog_;
  HMODULE host_ = nullptr;
  std::string output_;
  std::string direct_;
  samplejob::SampleJob job_;
  samplejob::WrittenJob written_;
  PlayResult result_;
  PrintResult printed_;
};

// Dots of one plane (or of all planes, plane -1) inside a box of the sheet,
// the box given in journal pixels (the sheet is printed at its journal
// resolution, one dot per pixel).
long Dots(const rasterdecode::DecodedPage& page, const Box& b, int plane = -1) {
  long n = 0;
  for (int k = 0; k < page.planes; ++k) {
    if (plane >= 0 && k != plane) continue;
    for (int y = std::max(0, b.top); y < std::min(page.height, b.bottom); ++y)
      for (int x = std::max(0, b.left); x < std::min(page.width, b.right); ++x) n += page.DotAt(k, x, y) != 0;
  }
  return n;
}

bool Inside(const Box& b, int x, int y) { return x >= b.left && x < b.right && y >= b.top && y < b.bottom; }

// The decoder's planes hold C, M, Y, K, light C, light M; the colour model
// separates into C, c, M, m, Y, K.
constexpr int kModelInkOfPlane[6] = {0, 2, 4, 5, 1, 3};

// The six-ink engine's ink redistribution on its resampled grid: past the
// coverage limits, the dark inks take over from the light ones at one unit
// for three (d: C, c, M, m, Y, K).
void Redistribute(int d[6]) {
  int h = d[1] + 2 * (d[5] + d[0]) - 511, g = d[3] + 2 * (d[2] + d[5]) - 511;
  if (h < 0) h = 0;
  if (g < 0) g = 0;
  const int sum_c = d[5] + d[1] + d[0], sum_m = d[3] + d[5] + d[2];
  const int l = sum_c > 254 ? (sum_c - 253) / 2 : 0, m = sum_m > 254 ? (sum_m - 253) / 2 : 0;
  h = std::max(h, l);
  if (d[1] < 3 * h) d[0] += d[1] / 3, d[1] = 0;
  else d[1] -= 3 * h, d[0] += h;
  g = std::max(g, m);
  if (d[3] < 3 * g) d[2] += d[3] / 3, d[3] = 0;
  else d[3] -= 3 * g, d[2] += g;
  for (int k = 0; k < 4; ++k) d[k] = std::clamp(d[k], 0, 254);
}

// Mean ink of each plane that the colour tables give the picture's pixels
// in columns [x0, x1) and rows [y0, y1) of the picture: the sample colour
// model the tables are made of, with the engine's ink redistribution.
std::vector<double> ExpectedInk(const samplejob::Picture& p, int x0, int y0, int x1, int y1) {
  std::vector<double> sum(6, 0.0);
  const int step = std::max(1, static_cast<int>(std::sqrt((x1 - x0) * double(y1 - y0) / 20000)));
  long n = 0;
  for (int y = y0; y < y1; y += step) {
    for (int x = x0; x < x1; x += step, ++n) {
      const uint8_t* px = p.rgb.data() + (static_cast<size_t>(y) * p.width + x) * 3;
      uint8_t inks[6];
      colourdata::SeparateColour(px[0], px[1], px[2], 6, inks);
      int d[6];
      for (int k = 0; k < 6; ++k) d[k] = inks[k];
      Redistribute(d);
      for (int k = 0; k < 6; ++k) sum[k] += d[kModelInkOfPlane[k]] / 255.0;
    }
  }
  for (double& s : sum) s /= static_cast<double>(n);
  return sum;
}

// The picture's quarters (a flat fill is one part) against the densities
// its pixels should print with, so that a picture drawn upside down or
// displaced shows.
void ExpectPictureDensities(const rasterdecode::DecodedPage& page, const samplejob::Picture& p, double tolerance) {
  const int parts = p.width > 1 && p.height > 1 ? 2 : 1;
  for (int qy = 0; qy < parts; ++qy) {
    for (int qx = 0; qx < parts; ++qx) {
      const int x0 = p.width * qx / parts, x1 = p.width * (qx + 1) / parts;
      const int y0 = p.height * qy / parts, y1 = p.height * (qy + 1) / parts;
      const int w = p.box.right - p.box.left, h = p.box.bottom - p.box.top;
      const Box b{p.box.left + w * qx / parts, p.box.top + h * qy / parts, p.box.left + w * (qx + 1) / parts,
                  p.box.top + h * (qy + 1) / parts};
      const double area = static_cast<double>(b.right - b.left) * (b.bottom - b.top);
      const std::vector<double> expected = ExpectedInk(p, x0, y0, x1, y1);
      for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(Dots(page, b, k) / area, expected[k], tolerance)
            << "picture at " << p.box.left << "," << p.box.top << " part " << qx << "," << qy << " plane " << k;
    }
  }
}

class EachSampleJob : public WholeJob, public ::testing::WithParamInterface<JobKind> {};

// The bytes of the printer data that say when the job started (hour,
// minute, second): two runs a moment apart may differ there.
constexpr size_t kTimeStampFirst = 33, kTimeStampLast = 35;

TEST_P(EachSampleJob, PrintedByTheControllerAsTheEngineAloneWouldAndItsDotsAreTheSheetDrawn) {
  SKIP_UNTIL_DOCUMENTS();
  const std::string journal = Spool(GetParam());
  ASSERT_TRUE(Print(journal, output_)) << "started " << printed_.started << ", stopped by " << printed_.stop_origin
                                       << " with 0x" << std::hex << printed_.stop_code;
  EXPECT_EQ(printed_.pages, 1);
  // The engine alone, for the same job (its files are gone with the
  // printed job: spooled again).
  ASSERT_TRUE(PlayDirect(host_, PlayOptions{Spool(GetParam()), direct_}, &result_))
      << result_.failed_call << " status " << result_.status;
  EXPECT_EQ(result_.sheets_drawn, 1);
  std::vector<uint8_t> controlled = ReadHostFile(output_), alone = ReadHostFile(direct_);
  ASSERT_EQ(controlled.size(), alone.size());
  ASSERT_GT(controlled.size(), kTimeStampLast);
  for (size_t i = kTimeStampFirst; i <= kTimeStampLast; ++i) controlled[i] = alone[i] = 0;
  EXPECT_TRUE(controlled == alone) << "the printer data differ";
  // The spool manager's order of calls for one sheet.
  std::vector<std::string> calls = {"ReplayInitialize", "ReplayCreateJob"};
  for (size_t k = 0; k < job_.sheets[0].draw_commands.size(); ++k) calls.push_back("ReplayOpenJournal");
  for (const char* c : {"ReplayCreateDoc", "ReplayPreDrawSheet", "ReplayDrawSheet", "ReplayPostDrawSheet"})
    calls.push_back(c);
  for (size_t k = 0; k < job_.sheets[0].draw_commands.size(); ++k) calls.push_back("ReplayCloseJournal");
  calls.push_back("ReplayCloseDoc");
  calls.push_back("ReplayCloseJob");
  EXPECT_EQ(result_.calls, calls);

  const auto d = Decoded();
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& page = d.pages[0];
  EXPECT_TRUE(page.closed);
  EXPECT_EQ(page.x_dpi, 720);
  EXPECT_EQ(page.y_dpi, 720);
  ASSERT_EQ(page.planes, 6);
  EXPECT_GE(page.width, job_.printable_width);
  EXPECT_GE(page.height, job_.printable_height);

  // White stays white; every line of text has ink.
  for (const Box& b : job_.white_boxes)
    EXPECT_EQ(Dots(page, b), 0) << "white box " << b.left << "," << b.top << " - " << b.right << "," << b.bottom;
  for (const Box& b : job_.text_boxes) {
    const long area = static_cast<long>(b.right - b.left) * (b.bottom - b.top);
    EXPECT_GT(Dots(page, b), area / 50) << "text at " << b.left << "," << b.top;
  }
  // No dot outside what was drawn: rows first (a row with dots lies within
  // a line of text or a drawn object), then dot by dot.
  long stray_rows = 0, stray_dots = 0;
  for (int y = 0; y < page.height; ++y) {
    std::vector<const Box*> here;
    for (const Box& b : job_.ink_boxes)
      if (y >= b.top && y < b.bottom) here.push_back(&b);
    for (int x = 0; x < page.width; ++x) {
      bool inked = false;
      for (int k = 0; k < page.planes && !inked; ++k) inked = page.DotAt(k, x, y) != 0;
      if (!inked) continue;
      if (here.empty()) {
        ++stray_rows;
        break;
      }
      bool inside = false;
      for (const Box* b : here) inside |= Inside(*b, x, y);
      stray_dots += !inside;
    }
  }
  EXPECT_EQ(stray_rows, 0) << "rows with dots where nothing was drawn";
  EXPECT_EQ(stray_dots, 0) << "dots outside everything drawn";
  // Pictures and flat fills: the mean ink of each plane is what the
  // colour tables give their pixels, within the halftoning's and the
  // resampled grid's tolerance.
  for (const auto& p : job_.pictures) {
    if (GetParam() == JobKind::kPhoto) continue;  // corrected: see the photo tests
    ExpectPictureDensities(page, p, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(SampleJobs, EachSampleJob, ::testing::ValuesIn(samplejob::kAllJobs),
                         [](const ::testing::TestParamInfo<JobKind>& i) { return samplejob::JobName(i.param); });


TEST_F(WholeJob, PhotoWithoutCorrectionHasTheDensitiesOfTheColourTables) {
  SKIP_UNTIL_DOCUMENTS();
  samplejob::JobOptions options;
  options.photo_correction = false;
  ASSERT_TRUE(Print(Spool(JobKind::kPhoto, options), output_));
  const auto d = Decoded();
  ASSERT_EQ(d.pages.size(), 1u);
  ASSERT_EQ(job_.pictures.size(), 1u);
  ExpectPictureDensities(d.pages[0], job_.pictures[0], 0.05);
}

// ---------------------------------------------------------------------------
// Damaged jobs fail with the engine's status, and nothing counts as printed.

struct Damage {
  const char* name;
  const char* failed_call;
  int status;
};

class DamagedJob : public WholeJob, public ::testing::WithParamInterface<Damage> {
 protected:
  void Damage(const std::string& which) {
    if (which == "objects-not-objects") {
      // A drawing-command file where the drawing-object file belongs.
      Put(written_.objects, spoolwriter::BlankDrawCommandFile());
    } else if (which == "objects-missing") {
      DeleteFileA(written_.objects.c_str());
    } else if (which == "font-past-its-bytes") {
      // The records load; drawing the text fails.
      Put(written_.draw_commands[0][0], spoolwriter::BadFontDrawCommandFile());
    } else if (which == "channel-write-fails") {
      // Not the files: the spool channel refuses the printer data, from the
      // job-start commands on.
      ASSERT_EQ(hadrumel::SetChannelFailure(samplejob::kPrinter, 7, ERROR_DISK_FULL), ERROR_SUCCESS);
    } else if (which == "channel-end-fails") {
      // The sheet is drawn, but the channel's document cannot be ended.
      ASSERT_EQ(hadrumel::SetChannelFailure(samplejob::kPrinter, 4, ERROR_DISK_FULL), ERROR_SUCCESS);
    } else if (which == "properties-truncated") {
      std::vector<uint8_t> p = job_.sheets[0].properties;
      p.resize(100);
      Put(written_.properties[0], p);
    }
  }
  static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    CloseHandle(f);
  }
};

// With the engine alone the job fails at the call and with the engine's
// status; through the controller a job that cannot be set up (its replay
// job or its properties cannot be made) does not start, and one whose
// engine fails is stopped by the replay worker with the engine's failure.
// Either way no printer data is left.
TEST_P(DamagedJob, FailsWithTheEngineStatusAndPrintsNothing) {
  const auto& damage = GetParam();
  const std::string call = damage.failed_call;
  const bool needs_documents = call == "ReplayCreateDoc" || call == "ReplayDrawSheet" || call == "ReplayCloseDoc";
  if (needs_documents) SKIP_UNTIL_DOCUMENTS();
  std::string journal = Spool(JobKind::kText);
  Damage(damage.name);
  EXPECT_FALSE(Play(journal));
  EXPECT_FALSE(result_.printed);
  EXPECT_EQ(result_.failed_call, damage.failed_call);
  EXPECT_EQ(result_.status, damage.status);
  if (call != "ReplayCloseDoc") {
    EXPECT_EQ(result_.sheets_drawn, 0);
  }
  EXPECT_FALSE(OutputExists()) << "a failed job leaves no printer data";
  // Nothing of the job stays open: the calls after the failure close it.
  if (call != "ReplayCreateJob") {
    ASSERT_FALSE(result_.calls.empty());
    EXPECT_EQ(result_.calls.back(), "ReplayCloseJob");
  }

  journal = Spool(JobKind::kText);
  Damage(damage.name);
  EXPECT_FALSE(Print(journal, output_));
  EXPECT_FALSE(printed_.printed);
  const bool at_start = call == "ReplayCreateJob" || call == "CreatePrintProperties";
  EXPECT_EQ(printed_.started, !at_start);
  if (!at_start) {
    EXPECT_EQ(printed_.stop_origin, static_cast<uint32_t>(varnokel::kStopReplay));
    EXPECT_EQ(printed_.stop_code, varnokel::kResultEngineFailed);
  }
  EXPECT_FALSE(OutputExists()) << "a failed job leaves no printer data";
}

// Statuses: a file of the wrong kind, a failed drawing call and a spool
// channel that fails are 404, a missing file 100; a property file the
// properties library refuses stops the job before the engine sees it.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedJob,
                         ::testing::Values(Damage{"objects-not-objects", "ReplayCreateJob", 404},
                                           Damage{"objects-missing", "ReplayCreateJob", 100},
                                           Damage{"font-past-its-bytes", "ReplayDrawSheet", 404},
                                           Damage{"channel-write-fails", "ReplayCreateDoc", 404},
                                           Damage{"channel-end-fails", "ReplayCloseDoc", 404},
                                           Damage{"properties-truncated", "CreatePrintProperties", 0}),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                           std::string n = i.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace playjob::testing
