/*
 * Turns a job's drawing list into a one-page PostScript program held in a string. It first sets
 * the page size and a coordinate system in journal pixels with y running down, then walks the list
 * in order, so that later items paint over earlier ones. Short numeric lines go through a fixed
 * buffer, while text and picture bytes join the string directly, as they may be long or hold zero
 * bytes.
 */
#include "page_postscript.h"

#include <cstdio>

namespace pagebench {
namespace {

void Append(std::string& out, const char* format, double a, double b, double c, double d) {
  char line[160];
  // Every conversion in a format must take a double; values beyond those it uses are ignored. A
  // line is cut at 159 characters.
  std::snprintf(line, sizeof(line), format, a, b, c, d);
  out += line;
}

void Colour(std::string& out, uint32_t c) {
  // The low byte is red: 0x00336699 gives 0.600 0.400 0.200.
  Append(out, "%.3f %.3f %.3f setrgbcolor\n", (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
         ((c >> 16) & 0xFF) / 255.0, 0);
}

std::string Escaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    s += c;
  }
  return s;
}

}  // namespace

std::string SheetPostScript(const samplejob::SampleJob& job, double paper_width_pt, double paper_height_pt,
                            double left_pt, double top_pt) {
  const double unit = 72.0 / job.resolution;  // points per journal pixel
  std::string ps = "%!PS-Adobe-3.0\n";
  Append(ps, "<< /PageSize [%.2f %.2f] >> setpagedevice\n", paper_width_pt, paper_height_pt, 0, 0);
  // Journal pixels, y down, from the printable area's corner.
  Append(ps, "%.4f %.4f translate %.6f %.6f scale\n", left_pt, paper_height_pt - top_pt, unit, -unit);
  for (const samplejob::Drawn& d : job.drawn) {
    const samplejob::Box& b = d.box;
    switch (d.kind) {
      case samplejob::Drawn::kFill:
        Colour(ps, d.colour);
        Append(ps, "%.0f %.0f %.0f %.0f rectfill\n", b.left, b.top, b.right - b.left, b.bottom - b.top);
        break;
      case samplejob::Drawn::kText: {
        Colour(ps, d.colour);
        // The cell design's capitals are seven cells high.
        const char* font = d.fixed_pitch ? "/Courier" : d.bold ? "/Helvetica-Bold" : "/Helvetica";
        ps += font;
        // The negative height turns the glyphs upright again under the flipped y axis.
        Append(ps, " findfont [%.1f 0 0 %.1f 0 0] makefont setfont\n", 10.0 * d.cell, -10.0 * d.cell, 0, 0);
        Append(ps, "%.0f %.0f moveto ", b.left, b.bottom, 0, 0);
        ps += '(';
        ps += Escaped(d.text);
        ps += ") show\n";
        break;
      }
      case samplejob::Drawn::kImage: {
        const samplejob::Picture& p = job.images[static_cast<size_t>(d.picture)];
        ps += "gsave\n";
        Append(ps, "%.0f %.0f translate %.0f %.0f scale\n", b.left, b.top, b.right - b.left, b.bottom - b.top);
        Append(ps, "%.0f %.0f 8 [%.0f 0 0 ", p.width, p.height, p.width, 0);
        // The interpreter reads samples straight after this one newline, three bytes a pixel, so
        // nothing may come between.
        Append(ps, "%.0f 0 0] currentfile false 3 colorimage\n", p.height, 0, 0, 0);
        ps.append(reinterpret_cast<const char*>(p.rgb.data()), p.rgb.size());
        ps += "\ngrestore\n";
        break;
      }
    }
  }
  ps += "showpage\n";
  return ps;
}

}  // namespace pagebench
