// spoolwriter: writes the front end's drawing-command and drawing-object
// files for tests, fuzzing seeds and the demo.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "samples.h"

namespace {

int Usage() {
  std::fputs(
      "usage: spoolwriter commands FILE   drawing-command file with every record kind\n"
      "       spoolwriter objects FILE    drawing-object file with pens, brushes and a pattern brush\n"
      "       spoolwriter blank FILE      header-only drawing-command file (a blank sheet)\n"
      "       spoolwriter corrupt DIR     one broken drawing-command file per kind of damage\n"
      "       spoolwriter sheet FILE OBJECTS  a sheet of lines and text and its drawing objects\n"
      "       spoolwriter seeds DIR       the sample, blank, lines-and-text, bad-font and corrupt files\n",
      stderr);
  // Exit status 2 marks a wrong command line, 1 a failure while building or saving, 0 success.
  return 2;
}

// The file name comes from CorruptionName, so two kinds with the same name would overwrite each
// other's file.
void WriteCorrupt(const std::string& dir) {
  for (spoolwriter::Corruption c : spoolwriter::kAllCorruptions) {
    spoolwriter::SaveFile(dir + "/" + spoolwriter::CorruptionName(c) + ".dcf",
                          spoolwriter::CorruptDrawCommandFile(c));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  const std::string where = argv[2];
  // Only sheet takes a second file: it needs argc 4, and the other commands must not have it. The
  // test for more than 4 catches longer command lines, which the first comparison lets through for
  // the other commands.
  if ((what == "sheet") != (argc == 4) || argc > 4) return Usage();
  try {
    if (what == "sheet") {
      // Both files come from one call because they belong together: the pens and brushes in the
      // commands are offsets into these very objects.
      const spoolwriter::SampleSheet sheet = spoolwriter::LinesAndTextSheet();
      spoolwriter::SaveFile(where, sheet.commands);
      spoolwriter::SaveFile(argv[3], sheet.objects);
    } else if (what == "commands") {
      spoolwriter::SaveFile(where, spoolwriter::SampleDrawCommandFile());
    } else if (what == "objects") {
      spoolwriter::SaveFile(where, spoolwriter::SampleDrawObjectFile());
    } else if (what == "blank") {
      spoolwriter::SaveFile(where, spoolwriter::BlankDrawCommandFile());
    } else if (what == "corrupt") {
      WriteCorrupt(where);
    } else if (what == "seeds") {
      spoolwriter::SaveFile(where + "/sample.dcf", spoolwriter::SampleDrawCommandFile());
      spoolwriter::SaveFile(where + "/blank.dcf", spoolwriter::BlankDrawCommandFile());
      // A seed is a command file alone, so the sheet's objects are left out here.
      spoolwriter::SaveFile(where + "/lines-text.dcf", spoolwriter::LinesAndTextSheet().commands);
      spoolwriter::SaveFile(where + "/bad-font.dcf", spoolwriter::BadFontDrawCommandFile());
      WriteCorrupt(where);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    // Exceptions from the builders, such as a glyph offset past 16 bits, end here as one line on
    // stderr.
    std::fprintf(stderr, "spoolwriter: %s\n", e.what());
    return 1;
  }
  return 0;
}
