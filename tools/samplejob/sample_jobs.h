// The three sample jobs of the sample printer, as the driver's front end
// records them: a text page (several fonts and sizes, rules), a photo page
// (one photograph over the whole printable area, which asks for automatic
// photo correction) and a mixed page (four pages on one sheet: text,
// vector fills and images). Each job is written into the printer's spool
// folder as a drawing-object file, one drawing-command file per page, one
// print-property file per sheet and the journal.
//
// The sheets are A4 at 720 x 720 dpi; drawing coordinates are journal
// pixels of the printable area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samplejob {

using Bytes = std::vector<uint8_t>;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// A picture drawn on the sheet: its box and its pixels (R, G, B per pixel,
// top row first), for the tests' density expectations.
struct Picture {
  Box box;
  int width = 0, height = 0;
  Bytes rgb;
};

// One drawing call of a job as a page-description language would state it,
// in journal pixels of the sheet: for writing the same sheet in another
// form (the page benchmark's PostScript).
struct Drawn {
  enum Kind { kText, kFill, kImage } kind = kFill;
  Box box;               // text: the line's cell box (top-left at the origin)
  uint32_t colour = 0;   // text and fills: R in bits 0-7, G 8-15, B 16-23
  std::string text;      // text
  int cell = 0;          // text: pixels per cell of the 5 x 7 design
  bool bold = false, fixed_pitch = false;
  int picture = -1;      // image: index into the job's images
};

enum class JobKind { kText, kPhoto, kMixed };
inline constexpr JobKind kAllJobs[] = {JobKind::kText, JobKind::kPhoto, JobKind::kMixed};
const char* JobName(JobKind kind);  // "text", "photo", "mixed"

// Choices a job is written with.
struct JobOptions {
  int paper = 9;               // DEVMODE paper id (9 = A4)
  bool photo_correction = true;  // the photo page asks for automatic correction
  // The photograph's size in pixels; 0 takes a quarter of the A4 printable
  // area, so that a larger paper shows the same photograph larger.
  int photo_width = 0, photo_height = 0;
  // The port the printer prints to: the file port by default, so that the
  // spool manager asks for the file (a journal's "OutputFileName=").
  std::string port = "FILE:";
  int copies = 1;
  // The spool manager sends the copies itself, each sheet data file as
  // often as there are copies (replay option 5; the model's default).
  bool output_repeats_copies = true;
};

struct SampleSheet {
  Bytes properties;               // the print-property file
  std::vector<Bytes> draw_commands;  // one drawing-command file per page on the sheet
};

struct SampleJob {
  JobKind kind = JobKind::kText;
  std::string document;  // the document name
  std::string port;      // the printer's port
  Bytes objects;         // the drawing-object file
  std::vector<SampleSheet> sheets;
  // What the sheet shows, in journal pixels of the sheet: boxes that hold
  // text, boxes that stay white, pictures and flat fills with their colour.
  std::vector<Box> text_boxes;
  std::vector<Box> white_boxes;
  std::vector<Box> ink_boxes;  // the bounds of everything drawn: no dot lies outside them
  std::vector<Picture> pictures;
  std::vector<Drawn> drawn;      // every drawing call, in order
  std::vector<Picture> images;   // the pixels of the image calls
  int printable_width = 0, printable_height = 0;
  int resolution = 0;
};

// Builds a job for the sample printer. The device data of the printer must
// be installed in the Windows tree in use (WriteSamplePrinter); the pages'
// places on the sheet come from the properties library's own placement
// rules for the job's properties.
bool BuildSampleJob(JobKind kind, const JobOptions& options, SampleJob* job, std::string* error);

// The files of a job written into the spool folder: names are
// "~OV<id>.SJH" (journal), ".OBJ" (drawing objects), ".P01" (properties of
// sheet 1), ".D01", ".D02" ... (drawing commands). Answers the journal path.
struct WrittenJob {
  std::string journal;
  std::string objects;
  std::vector<std::string> properties;                 // per sheet
  std::vector<std::vector<std::string>> draw_commands;  // per sheet, per page
};
bool WriteSampleJob(const SampleJob& job, const std::string& spool_folder, const std::string& id,
                    WrittenJob* written, std::string* error);

}  // namespace samplejob
