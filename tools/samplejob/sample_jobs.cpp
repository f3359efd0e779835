/*
 * Builds sample print jobs in memory and writes them to a spool folder. For each job the sheet's
 * properties are made first, the properties library then says where the pages go, and one Page is
 * drawn per placement. A Page records drawing commands in page coordinates and, alongside, adds to
 * the shared SampleJob what should appear on the sheet: ink, white, text and picture boxes. The
 * pages share one object writer, whose bytes are taken after the last page. Writing puts the
 * objects, properties and commands under one base name and the journal that names them last.
 */
#include "sample_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device_data.h"
#include "devmode_ops.h"
#include "draw_command_writer.h"
#include "draw_object_writer.h"
#include "journal_writer.h"
#include "placements.h"
#include "property_accessor.h"
#include "property_block.h"
#include "property_file_writer.h"
#include "replay_options.h"
#include "sample_font.h"
#include "sample_printer.h"
#include "samples.h"

namespace samplejob {

namespace sw = spoolwriter;

// The name also goes into the document title, and the samplejob program compares its --job
// argument with it, so changing a name changes the command line.
const char* JobName(JobKind kind) {
  switch (kind) {
    case JobKind::kText: return "text";
    case JobKind::kPhoto: return "photo";
    case JobKind::kMixed: return "mixed";
  }
  return "?";
}

namespace {

// Settings records of the sample model: "Plain Normal" and "Photo Normal",
// both 720 x 720 dpi.
constexpr int kPlainNormal = 1;
constexpr int kPhotoNormal = 8;

constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kWhite = 0x00FFFFFF;
// Physical colours: red in bits 0-7, green 8-15, blue 16-23.
constexpr uint32_t Rgb(int r, int g, int b) {
  // Each part must be 0..255, or it spills into its neighbour. Rgb(0, 0, 160) gives 0x00A00000.
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// Clamping keeps a coordinate that is too large at the edge instead of letting it change sign:
// 40000 becomes 32767, where a plain cast would give -25536.
int16_t I16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// One page being recorded: its drawing commands in page coordinates, and
// the expectations in sheet coordinates (page origin added).
class Page {
 public:
  // The job and the object writer are borrowed and must outlive the page. The origin is used for
  // the expectations alone; the recorded commands stay relative to the page's own corner.
  Page(SampleJob* job, sw::DrawObjectWriter* objects, int origin_x, int origin_y, int width, int height)
      : job_(job), objects_(objects), ox_(origin_x), oy_(origin_y), width_(width), height_(height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  // The clip covers the whole page and starts at 0, 0 because commands don't carry the page
  // origin.
  sw::Rect16 Clip() const { return sw::Rect16{0, 0, I16(width_), I16(height_)}; }

  // A line of text with its top-left corner at (x, y); answers its width.
  int Text(int x, int y, const std::string& text, const FontStyle& style, uint32_t colour) {
    sw::ExtTextOutCall t;
    t.clip = Clip();
    t.x = I16(x), t.y = I16(y);
    t.string = text;
    t.char_count = static_cast<uint16_t>(text.size());
    t.background_mode = 1;  // transparent
    t.background = kWhite;
    t.text = colour;
    t.has_font = true;
    t.font = sw::FontLines(SampleTextFont(style, text).Bytes());
    w_.Text(t);
    Drawn d;
    d.kind = Drawn::kText;
    // The box starts with no width; its right edge is moved once the advances have been added up.
    // It spans the full advance, blanks included, unlike the text box added at the end.
    d.box = Box{ox_ + x, oy_ + y, ox_ + x, oy_ + y + FontHeight(style)};
    d.colour = colour;
    d.text = text;
    d.cell = style.scale;
    d.bold = style.bold;
    d.fixed_pitch = !style.proportional;
    int width = 0;
    // first and last bound the part of the line that has ink, measured from x. Leading and
    // trailing spaces move pos but neither of these.
    int first = -1, last = -1, pos = 0;
    const std::vector<int> adv = Advances(style, text);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != ' ') {
        if (first < 0) first = pos;
        // At scale 4, a glyph that starts at 100 with an advance of 24 ends its ink at 120.
        last = pos + adv[i] - style.scale;  // the glyph's inked columns end one cell before its advance
      }
      pos += adv[i];
    }
    width = pos;
    d.box.right += width;
    job_->drawn.push_back(d);
    // A line that is empty or only spaces leaves first at -1 and so adds no text box and no ink.
    if (first >= 0) AddText(Box{x + first, y, x + last, y + FontHeight(style)});
    return width;
  }

  // A solid rectangle (a rule, a frame side or a fill).
  void Fill(int x, int y, int w, int h, uint32_t colour) {
    // The expectations get the plain int values, while the record below needs 16-bit ones. Entries
    // in `drawn` are in drawing order.
    Ink(x, y, x + w, y + h);
    DrawnFill(x, y, x + w, y + h, colour);
    sw::PatBltCall p;
    p.x = I16(x), p.y = I16(y), p.width = I16(w), p.height = I16(h);
    p.brush = Brush(colour);
    w_.PatBlt(p);
  }
  // A fill whose colour is also expected as a picture. One pixel is enough to describe the box,
  // since the colour is the same throughout; plain Fill adds no picture.
  void FlatFill(int x, int y, int w, int h, uint32_t colour) {
    Fill(x, y, w, h, colour);
    Picture pic;
    pic.box = Box{ox_ + x, oy_ + y, ox_ + x + w, oy_ + y + h};
    pic.width = pic.height = 1;
    // Red comes first, taken from the low byte as Rgb packs it.
    pic.rgb = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16)};
    job_->pictures.push_back(pic);
  }
  // The brush is added directly and not through Brush(), whose list is searched by colour alone
  // and would mix up a hatch with a solid brush of the same colour. No picture is expected for a
  // hatch.
  void Hatched(int x, int y, int w, int h, uint32_t colour, int hatch) {
    Ink(x, y, x + w, y + h);
    DrawnFill(x, y, x + w, y + h, Rgb(160, 160, 160));  // a hatch reads as a mid grey
    sw::PatBltCall p;
    p.x = I16(x), p.y = I16(y), p.width = I16(w), p.height = I16(h);
    p.brush = objects_->AddBrush(2, colour, static_cast<int16_t>(hatch), kWhite);
    w_.PatBlt(p);
  }
  // The sides lie inside the box: with h = 100 and t = 6 the bottom one starts at y + 94. The
  // corners are filled twice, which changes nothing in a solid colour but does add overlapping ink
  // boxes.
  void Frame(int x, int y, int w, int h, int t, uint32_t colour) {
    Fill(x, y, w, t, colour);
    Fill(x, y + h - t, w, t, colour);
    Fill(x, y, t, h, colour);
    Fill(x + w - t, y, t, h, colour);
  }
  // A filled region given as scans: per scan its top, bottom and one span.
  struct Scan {
    int top, bottom, left, right;
  };
  // Each scan becomes the same six words, and the record's count is the number of scans, not of
  // words. Ink and fill expectations are added per scan, so they follow the shape and not its
  // bounding box.
  void Region(const std::vector<Scan>& scans, uint32_t colour) {
    sw::RecordState s;
    s.pen = objects_->AddPen(5, 0, 0, kWhite);  // no outline
    s.brush = Brush(colour);
    std::vector<uint8_t> points;
    for (const Scan& scan : scans) {
      Ink(scan.left, scan.top, scan.right, scan.bottom);
      DrawnFill(scan.left, scan.top, scan.right, scan.bottom, colour);
      const auto p = sw::Points({2, I16(scan.top), I16(scan.bottom), I16(scan.left), I16(scan.right), 2});
      points.insert(points.end(), p.begin(), p.end());
    }
    w_.Output(5, Clip(), s, static_cast<uint16_t>(scans.size()), points);
  }
  // A disc of radius r around (cx, cy), as scans of `step` rows.
  void Disc(int cx, int cy, int r, int step, uint32_t colour) {
    std::vector<Scan> scans;
    for (int y = -r; y < r; y += step) {
      // The half width is taken at the middle row of the strip. With r = 100 and step 8, the first
      // strip has mid = -96 and half = sqrt(10000 - 9216) = 28. The max keeps the root from a
      // negative value when the last strip's middle lies beyond the radius.
      const double mid = y + step / 2.0;
      const int half = static_cast<int>(std::sqrt(std::max(0.0, double(r) * r - mid * mid)));
      // The last strip is cut at the radius: with r = 103 and step 8 it runs from 97 to 103, not
      // 105. Strips with no width are left out.
      if (half > 0) scans.push_back(Scan{cy + y, cy + std::min(y + step, r), cx - half, cx + half});
    }
    Region(scans, colour);
  }
  // A 24-bit picture stretched into the box (x, y, w, h).
  void Image(int x, int y, int w, int h, int iw, int ih, const Bytes& rgb, bool expect = true) {
    // With `expect` false the image still counts as ink and as drawn, but is not put in
    // `pictures`.
    Ink(x, y, x + w, y + h);
    DrawnImage(x, y, w, h, iw, ih, rgb);
    sw::StretchDIBitsCall st;
    // The source rectangle is the whole picture, so the scaling is w / iw across and h / ih down,
    // and the two may differ.
    st.geometry = sw::StretchGeometry{Clip(), I16(x), I16(y), I16(w), I16(h), 0, 0, I16(iw), I16(ih)};
    st.info = sw::DibInfo(iw, ih, 24);
    st.pixels.coding = sw::DibPixels::Coding::kRaw;
    st.pixels.raw = DibBits(iw, ih, rgb);
    w_.StretchDIBits(st);
    if (expect) AddPicture(x, y, w, h, iw, ih, rgb);
  }
  // A 24-bit picture copied one pixel per dot.
  void CopyImage(int x, int y, int iw, int ih, const Bytes& rgb) {
    // The box takes the picture's own size, so here the expected picture and the dots match one to
    // one.
    Ink(x, y, x + iw, y + ih);
    DrawnImage(x, y, iw, ih, iw, ih, rgb);
    sw::SetDIBitsCall d;
    d.clip = Clip();
    d.x = I16(x), d.y = I16(y);
    d.first_scan = 0;
    // Starting at scan 0 with ih scans sends the whole picture in one record.
    d.scan_count = static_cast<uint16_t>(ih);
    d.info = sw::DibInfo(iw, ih, 24);
    d.pixels.coding = sw::DibPixels::Coding::kRaw;
    d.pixels.raw = DibBits(iw, ih, rgb);
    w_.SetDIBits(d);
    AddPicture(x, y, iw, ih, iw, ih, rgb);
  }
  // Draws nothing: it only notes that the box must stay free of ink. Whoever moves text or fills
  // on a page has to keep them out of the boxes claimed this way.
  void White(int x0, int y0, int x1, int y1) { job_->white_boxes.push_back(Box{ox_ + x0, oy_ + y0, ox_ + x1, oy_ + y1}); }

  // Ends the command stream and hands over its bytes; call it once, after the last drawing call.
  Bytes Finish() {
    w_.End();
    return w_.bytes();
  }

 private:
  // Gives the object id of a solid brush, adding one to the shared writer at the first use of a
  // colour. The list belongs to this page, so another page asks the writer again for the same
  // colour.
  uint32_t Brush(uint32_t colour) {
    for (const auto& b : brushes_)
      if (b.first == colour) return b.second;
    const uint32_t id = objects_->AddBrush(0, colour);
    brushes_.push_back({colour, id});
    return id;
  }
  // The box is in page coordinates and goes to Ink unshifted, because Ink adds the origin itself.
  void AddText(const Box& b) {
    job_->text_boxes.push_back(Box{ox_ + b.left, oy_ + b.top, ox_ + b.right, oy_ + b.bottom});
    Ink(b.left, b.top, b.right, b.bottom);
  }
  void DrawnFill(int x0, int y0, int x1, int y1, uint32_t colour) {
    Drawn d;
    d.kind = Drawn::kFill;
    d.box = Box{ox_ + x0, oy_ + y0, ox_ + x1, oy_ + y1};
    d.colour = colour;
    job_->drawn.push_back(d);
  }
  void DrawnImage(int x, int y, int w, int h, int iw, int ih, const Bytes& rgb) {
    Drawn d;
    d.kind = Drawn::kImage;
    d.box = Box{ox_ + x, oy_ + y, ox_ + x + w, oy_ + y + h};
    // The index is read before the picture is appended below, so it points at that new entry. The
    // two pushes must stay paired.
    d.picture = static_cast<int>(job_->images.size());
    job_->drawn.push_back(d);
    Picture pic;
    pic.box = d.box;
    pic.width = iw, pic.height = ih;
    pic.rgb = rgb;
    job_->images.push_back(std::move(pic));
  }
  void Ink(int x0, int y0, int x1, int y1) { job_->ink_boxes.push_back(Box{ox_ + x0, oy_ + y0, ox_ + x1, oy_ + y1}); }
  void AddPicture(int x, int y, int w, int h, int iw, int ih, const Bytes& rgb) {
    Picture pic;
    pic.box = Box{ox_ + x, oy_ + y, ox_ + x + w, oy_ + y + h};
    pic.width = iw, pic.height = ih;
    pic.rgb = rgb;
    job_->pictures.push_back(pic);
  }
  // Bottom-up B, G, R rows padded to four bytes.
  static Bytes DibBits(int w, int h, const Bytes& rgb) {
    // Rounds the row up to a multiple of four: 5 pixels need 15 bytes and take 16. The padding
    // stays zero from the vector's initial fill.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    Bytes bits(stride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
      // Source row 0, the top one, goes to the last row of the bitmap.
      uint8_t* row = bits.data() + stride * static_cast<size_t>(h - 1 - y);
      const uint8_t* src = rgb.data() + static_cast<size_t>(y) * w * 3;
      for (int x = 0; x < w; ++x) {
        // Red and blue change places; green stays in the middle.
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    }
    return bits;
  }

  SampleJob* job_;
  sw::DrawObjectWriter* objects_;
  int ox_, oy_, width_, height_;
  sw::DrawCommandWriter w_;
  std::vector<std::pair<uint32_t, uint32_t>> brushes_;
};

// A synthetic landscape photograph, R, G, B top row first: sky, sun,
// hills, a house, a row of colour patches and a fine texture. It is
// deliberately dark and blue-tinted, so that automatic correction has
// something to correct.
Bytes Photograph(int w, int h) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  // A fixed seed gives the same picture on each run for a given size. The generator relies on
  // unsigned arithmetic wrapping.
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Four bits give 0..15, so the noise runs from -8 to 7.
    return static_cast<int>((seed >> 16) & 15) - 8;
  };
  const double sun_x = w * 0.72, sun_y = h * 0.2, sun_r = w * 0.08;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      double r, g, b;
      // The hill lines are fractions of the height, measured down from the top, so the scene keeps
      // its layout at other sizes.
      const double hill1 = 0.55 + 0.06 * std::sin(fx * 7.0) + 0.03 * std::sin(fx * 23.0 + 1.0);
      const double hill2 = 0.68 + 0.05 * std::sin(fx * 4.0 + 2.0);
      if (fy < hill1) {  // sky, lighter towards the horizon
        r = 70 + 90 * fy, g = 110 + 80 * fy, b = 200 - 20 * fy;
        const double d = std::hypot(x - sun_x, y - sun_y);
        if (d < sun_r) r = 250, g = 220, b = 120;
        else if (d < sun_r * 1.6) {
          // The glow fades from the sun's edge (t = 0) to the plain sky at 1.6 radii (t = 1). For
          // a width of 1445 that is from 115.6 to about 185 pixels from the centre.
          const double t = (d - sun_r) / (sun_r * 0.6);
          r = r * t + 250 * (1 - t), g = g * t + 220 * (1 - t), b = b * t + 160 * (1 - t);
        }
      } else if (fy < hill2) {  // far hills
        r = 60, g = 120 - 40 * (fy - hill1) * 5, b = 70;
      } else {  // meadow
        r = 70 + 40 * (fy - hill2), g = 150 - 60 * (fy - hill2), b = 40;
      }
      // A house: white wall, red roof.
      if (fx > 0.2 && fx < 0.38 && fy > 0.6 && fy < 0.74) r = 230, g = 225, b = 210;
      // The roof widens downwards from a point at fy = 0.53. At fy = 0.6 the slope allows 0.07 *
      // 1.6 = 0.112 to either side of 0.29, and the fx limits trim that to 0.18..0.4.
      if (fx > 0.18 && fx < 0.4 && fy > 0.53 && fy <= 0.6 && std::abs(fx - 0.29) < (fy - 0.53) * 1.6) r = 180, g = 40, b = 30;
      // Colour patches along the bottom.
      if (fy > 0.86 && fy < 0.96) {
        // x is below w, so fx is below 1 and the index stays within 0..7. The tenth left at either
        // side of a patch shows the meadow between them.
        const int patch = static_cast<int>(fx * 8);
        const double px = fx * 8 - patch;
        if (px > 0.1 && px < 0.9) {
          static const int colours[8][3] = {{200, 30, 30}, {30, 160, 40}, {30, 50, 190}, {230, 210, 40},
                                            {30, 180, 200}, {190, 40, 170}, {128, 128, 128}, {20, 20, 20}};
          r = colours[patch][0], g = colours[patch][1], b = colours[patch][2];
        }
      }
      // One value serves the three channels of a pixel, so the grain is grey. The clamp keeps the
      // sum in byte range: red 20 with noise -8 gives 14.4 - 8 = 6.4, stored as 6.
      const int n = noise();
      // Underexposed and slightly blue: the photo engine's work.
      auto dark = [n](double v, double k) { return static_cast<uint8_t>(std::clamp(v * k + n, 0.0, 255.0)); };
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = dark(r, 0.72), p[1] = dark(g, 0.75), p[2] = dark(b, 0.85);
    }
  }
  return rgb;
}

// A smooth gradient: red across, green down, blue on the diagonal.
Bytes Gradient(int w, int h) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      // The last column reaches exactly 255: at width 64, column 21 gives 85 and column 63 gives
      // 255. The max avoids dividing by zero for a picture one pixel wide or high.
      p[0] = static_cast<uint8_t>(255 * x / std::max(1, w - 1));
      p[1] = static_cast<uint8_t>(255 * y / std::max(1, h - 1));
      // Blue falls from 255 in the top left corner to 0 in the bottom right one.
      p[2] = static_cast<uint8_t>(255 - (p[0] + p[1]) / 2);
    }
  }
  return rgb;
}

// ---- page contents ----------------------------------------------------------

void TextPage(Page& p) {
  // y walks down the page, each block adding its height and the gap after it. The white boxes sit
  // inside those gaps, so a change to a height or gap must keep them clear of the ink.
  const int w = p.width(), h = p.height();
  const int m = w / 16;  // side margin
  int y = m;
  FontStyle title{14, true, true};
  p.Text(m, y, "Sample text page", title, kBlack);
  y += FontHeight(title) + 40;
  p.Fill(m, y, w - 2 * m, 8, kBlack);  // a rule under the title
  y += 8;
  p.White(m, y + 10, w - m, y + 60);
  y += 80;
  const struct {
    FontStyle style;
    uint32_t colour;
    const char* text;
  } lines[] = {
      {{4, true, false}, kBlack, "Four-pixel cells: the quick brown fox jumps over the lazy dog. 0123456789"},
      {{6, true, false}, kBlack, "Six-pixel cells: The quick brown fox jumps over the lazy dog."},
      {{8, true, false}, kBlack, "Eight-pixel cells: Pack my box with five dozen jugs."},
      {{10, true, false}, kBlack, "Ten: Sphinx of black quartz, judge my vow."},
      {{8, false, false}, kBlack, "Fixed pitch: int main() { return 0; }"},
      {{8, true, true}, kBlack, "Bold: How vexingly quick daft zebras jump!"},
      {{8, true, false}, Rgb(0, 0, 160), "Dark blue text on white paper."},
      {{8, true, false}, Rgb(180, 0, 0), "Red text, then a thin rule."},
  };
  for (const auto& l : lines) {
    p.Text(m, y, l.text, l.style, l.colour);
    y += FontHeight(l.style);
    const int gap = 5 * l.style.scale;
    // For 4-pixel cells the gap is 20 rows, of which rows 2 to 18 are claimed white; two rows at
    // either end are left unclaimed.
    p.White(m, y + 2, w - m, y + gap - 2);  // the gap below the line stays white
    y += gap;
  }
  p.Fill(m, y, w - 2 * m, 3, kBlack);
  y += 3 + 60;
  // A framed paragraph.
  FontStyle body{5, true, false};
  // The frame's height depends on the paragraph, so its top is kept here and the frame is drawn
  // after the text. It has four sides and no fill, so it doesn't cover the lines.
  const int top = y;
  y += 60;
  for (const char* line : {"A paragraph inside a frame. Each line of text is drawn by one text record,",
                           "with its own raster font; the frame is four block transfers with a solid",
                           "brush, and everything outside the ink stays without a single dot."}) {
    p.Text(m + 60, y, line, body, kBlack);
    y += FontHeight(body) + 3 * body.scale;
  }
  y += 40;
  p.Frame(m, top, w - 2 * m, y - top, 6, kBlack);
  y += 80;
  p.White(m, y, w - m, y + 60);
  y += 100;
  // Two columns of running text.
  static const char* const kWords[] = {"print", "band", "sheet", "colour", "dots", "ink", "paper", "line",
                                       "journal", "record", "font", "page", "photo", "halftone", "cyan",
                                       "magenta", "yellow", "black", "light", "dark", "the", "of", "and", "a"};
  FontStyle column{5, true, false};
  // Two columns and a gutter of 120 fill the space between the margins: a width of 5780 gives m =
  // 361 and columns of 2469.
  const int col_w = (w - 2 * m - 120) / 2;
  const int top2 = y;
  // The generator runs on through both columns, so their text differs, but the fixed start repeats
  // the same page each time.
  uint32_t word = 7;
  for (int col = 0; col < 2; ++col) {
    y = top2;
    for (int line = 0; line < 40; ++line) {
      std::string text;
      while (true) {
        word = word * 1103515245u + 12345u;
        const std::string next = kWords[(word >> 16) % std::size(kWords)];
        // The longer line is measured with the same advances that Text uses. The word that would
        // pass col_w is dropped, not carried over: the next line draws a new one.
        const std::string longer = text.empty() ? next : text + " " + next;
        int width = 0;
        for (int a : Advances(column, longer)) width += a;
        if (width > col_w) break;
        text = longer;
      }
      p.Text(m + col * (col_w + 120), y, text, column, kBlack);
      // A line takes 35 + 20 = 55 rows, so the 40 lines of a column take 2200.
      y += FontHeight(column) + 4 * column.scale;
    }
  }
  // The gutter between the columns stays white.
  p.White(m + col_w + 20, top2, m + col_w + 100, y);
  y += 60;
  // Stops 200 rows above the bottom margin to leave room for the page number line.
  p.White(m, y, w - m, h - m - 200);
  FontStyle small{4, true, false};
  p.Text(m, h - m - FontHeight(small), "Page 1 of 1", small, kBlack);
  // The side margins stay white below the title.
  p.White(0, m + 200, m - 10, h - m - 100);
  p.White(w - m + 10, m + 200, w, h - m - 100);
}

// The photograph covers the page edge to edge, so its proportions follow the page. The default
// 1445 x 1984 picture is enlarged exactly four times each way on a 5780 x 7936 page.
void PhotoPage(Page& p, const Bytes& photo, int pw, int ph) { p.Image(0, 0, p.width(), p.height(), pw, ph, photo); }

// Mixed page 1: heading, text and rules.
void MixedText(Page& p) {
  const int w = p.width(), m = w / 14;
  int y = m;
  FontStyle head{8, true, true}, body{4, true, false};
  p.Text(m, y, "Mixed sheet, page 1", head, kBlack);
  y += FontHeight(head) + 30;
  p.Fill(m, y, w - 2 * m, 5, Rgb(0, 0, 160));
  y += 60;
  for (int i = 0; i < 12; ++i) {
    p.Text(m, y, "Four pages share this sheet, each placed by the layout.", body, kBlack);
    // Each line takes 28 + 12 = 40 rows, so the twelve lines take 480.
    y += FontHeight(body) + 3 * body.scale;
  }
  p.White(m, y + 40, w - m, p.height() - m);
}

// Mixed page 2: vector fills.
void MixedFills(Page& p) {
  const int w = p.width(), h = p.height(), m = w / 14;
  // Three squares of side cw and two gaps of 40 fill the width between the margins; the second row
  // uses the same columns.
  const int cw = (w - 2 * m - 2 * 40) / 3;
  const uint32_t fills[3] = {Rgb(220, 30, 30), Rgb(30, 170, 60), Rgb(40, 60, 200)};
  for (int i = 0; i < 3; ++i) p.FlatFill(m + i * (cw + 40), m, cw, cw, fills[i]);
  // The rows of shapes are 80 apart and the white band keeps 20 clear of both.
  p.White(m, m + cw + 20, w - m, m + cw + 60);
  const int y2 = m + cw + 80;
  p.Hatched(m, y2, cw, cw, Rgb(0, 0, 0), 3);
  p.Disc(m + cw + 40 + cw / 2, y2 + cw / 2, cw / 2, 8, Rgb(240, 150, 20));
  // A triangle of scans.
  std::vector<Page::Scan> tri;
  const int tx = m + 2 * (cw + 40), ty = y2;
  // Each strip of 8 rows is r / 2 wide on either side of the middle; the added 1 gives the top
  // strip, where r is 0, a width of one dot. The last strip can pass cw by up to 7 rows, which the
  // gap of 80 below takes up.
  for (int r = 0; r < cw; r += 8) tri.push_back(Page::Scan{ty + r, ty + r + 8, tx + cw / 2 - r / 2, tx + cw / 2 + r / 2 + 1});
  p.Region(tri, Rgb(120, 40, 160));
  const int y3 = y2 + cw + 80;
  p.FlatFill(m, y3, w - 2 * m, (h - m - y3) / 2, Rgb(128, 128, 128));
}

// Mixed page 3: images.
void MixedImages(Page& p) {
  const int w = p.width(), m = w / 14;
  const Bytes small = Gradient(64, 48);
  // Keeps the 64 x 48 picture's proportions; multiplying first keeps the integer division from
  // losing them.
  const int bw = w - 2 * m, bh = bw * 48 / 64;
  p.Image(m, m, bw, bh, 64, 48, small);
  const Bytes copy = Gradient(400, 300);
  p.CopyImage(m, m + bh + 80, 400, 300, copy);
  FontStyle caption{3, true, false};
  // The copied picture is 400 dots wide at any page size, so 460 leaves 60 between it and the
  // caption.
  p.Text(m + 460, m + bh + 80, "A stretched image above,", caption, kBlack);
  p.Text(m + 460, m + bh + 80 + FontHeight(caption) + 10, "a copied one beside.", caption, kBlack);
}

// Mixed page 4: a photograph with a caption.
void MixedPhoto(Page& p, const Bytes& photo, int pw, int ph) {
  const int w = p.width(), m = w / 14;
  // The height follows from the width by the picture's own proportions.
  const int bw = w - 2 * m, bh = bw * ph / pw;
  p.Image(m, m, bw, bh, pw, ph, photo);
  FontStyle caption{4, true, false};
  p.Text(m, m + bh + 40, "The sample photograph, reduced.", caption, kBlack);
  p.White(m, m + bh + 40 + FontHeight(caption) + 40, w - m, p.height() - m);
}

// ---- properties ---------------------------------------------------------------

bool SheetDevMode(JobKind kind, const JobOptions& o, Bytes* dm, std::string* error) {
  quillent::DeviceData dd(kPrinter, kModel, 0);
  // Both stores must be loaded before the properties are set up, since the accessor below works
  // from this device data.
  for (int store = 0; store < 2; ++store) {
    if (!dd.StoreLoaded(store)) {
      *error = "the sample printer's device data is not installed";
      return false;
    }
  }
  // The buffer gets its full size, zeroed, before the accessor takes its address. It must not be
  // resized while the accessor is in use.
  dm->assign(propfile::kDevModeSize, 0);
  quillent::PropertyAccessor a(dm->data(), &dd);
  if (!a.StoreDeviceName(kPrinter)) {
    *error = "printer name";
    return false;
  }
  quillent::SetDefaults(a, kModel);
  a.SetPaperById(static_cast<int16_t>(o.paper));
  // Whether the paper was accepted is found by reading it back.
  if (a.PaperSize() != o.paper) {
    // Not fed by the default source: the first source that feeds it.
    int16_t ids[64];
    const int n = std::min(a.ListSourceIds(nullptr), 64);
    a.ListSourceIds(ids);
    // Tries the sources in listed order, setting the paper again after each change of source, and
    // stops at the first one that takes it. If none does, the check at the end of the function
    // reports it.
    for (int i = 0; i < n && a.PaperSize() != o.paper; ++i) {
      a.SetSourceById(ids[i], 0);
      a.SetPaperById(static_cast<int16_t>(o.paper));
    }
  }
  const int record = kind == JobKind::kPhoto ? kPhotoNormal : kPlainNormal;
  if (!a.LoadSettingsRecord(record)) {
    *error = "no settings record " + std::to_string(record);
    return false;
  }
  a.StoreSettingId(static_cast<int16_t>(record));
  // The sample model's settings name mode option 1 (one ink) and colour
  // mode 0 (two colour tables, the second the four-ink table of plain
  // paper) for plain paper; the sample pages print with all six inks (mode
  // option 6, as the photo settings have) through the six-ink table
  // (colour mode 4).
  a.OnSettingsChange();
  a.SetupResolution();
  // These two come after LoadSettingsRecord so that they replace what the record names.
  a.StoreSettingModeOption(6);
  a.StoreSettingColourMode(4);
  if (kind == JobKind::kPhoto && o.photo_correction)
    a.StoreSettingValue48(static_cast<int16_t>(a.SettingValue48() | 1));
  if (kind == JobKind::kMixed) a.SetPagesPerSheet(3);  // layout word 3: four pages
  a.StoreCopies(static_cast<int16_t>(o.copies));
  // The bit is set or cleared to match the option, whatever the defaults left there.
  a.ChangeOptionBits(0x100, o.output_repeats_copies);
  // Checked last, so a paper that no source took, or that a later step changed, fails here instead
  // of giving a job on other paper.
  if (a.PaperSize() != o.paper) {
    *error = "the sample model has no paper " + std::to_string(o.paper);
    return false;
  }
  return true;
}

// Where each page of the sheet goes, from the properties library's own
// replay options: origin and page size per placement.
struct PagePlace {
  int x, y, width, height;
};
// The library reads properties from a file, so they are written to a temporary one, which is
// deleted as soon as the block has been made from it. Also fills in the job's resolution and
// printable size.
bool SheetLayout(const Bytes& file, SampleJob* job, std::vector<PagePlace>* places, std::string* error) {
  const std::string path = "C:\\WINDOWS\\TEMP\\samplejob-layout.prp";
  if (!journalwriter::WriteFile(path, std::string(file.begin(), file.end()))) {
    *error = "cannot write " + path;
    return false;
  }
  HGLOBAL h = quillent::CreatePropertyBlock(path.c_str());
  DeleteFileA(path.c_str());
  if (!h) {
    *error = "the properties library refuses the sample properties";
    return false;
  }
  bool ok = false;
  {
    // The inner scope ends the frame before the block it works on is released below.
    quillent::BlockFrame f(h);
    if (f.ok()) {
      int32_t geometry[8] = {};
      quillent::GetReplayOption(f.block(), f.acc(), 2, 1, geometry, sizeof(geometry));
      job->resolution = geometry[0];
      job->printable_width = geometry[2];
      job->printable_height = geometry[3];
      int32_t count = 0;
      quillent::GetReplayOption(f.block(), f.acc(), 3, 1, &count, 4);
      // The count may come back negative; only its size matters here. The limit of 16 bounds the
      // buffer that follows.
      if (count < 0) count = -count;
      if (count >= 1 && count <= 16) {
        std::vector<int32_t> records(static_cast<size_t>(count) * quillent::kPlacementWords);
        // The buffer size is passed in bytes, four for each 32-bit word.
        const int n = quillent::FillPlacements(f.block(), f.acc(), 1, records.data(),
                                               static_cast<int>(records.size() * 4));
        for (int i = 0; i < n; ++i) {
          const int32_t* r = records.data() + static_cast<size_t>(i) * quillent::kPlacementWords;
          places->push_back(PagePlace{r[quillent::placement::kOrigin], r[quillent::placement::kOrigin + 1],
                                      r[quillent::placement::kPageSize], r[quillent::placement::kPageSize + 1]});
        }
        // Fewer placements than announced count as a failure. `places` may then be partly filled,
        // and the caller gives up.
        ok = n == count;
      }
    }
  }
  quillent::ReleasePropertyBlock(h);
  if (!ok) *error = "no page placements for the sample properties";
  return ok;
}

}  // namespace

// The order matters: properties first, then the layout read from them, then one page per
// placement, then the shared objects. On failure `job` is left partly filled.
bool BuildSampleJob(JobKind kind, const JobOptions& options, SampleJob* job, std::string* error) {
  *job = SampleJob{};
  job->kind = kind;
  job->document = std::string("Sample ") + JobName(kind) + " page";
  job->port = options.port;
  SampleSheet sheet;
  Bytes dm;
  if (!SheetDevMode(kind, options, &dm, error)) return false;
  sheet.properties = propfile::PropertyFileBytes(dm);
  std::vector<PagePlace> places;
  if (!SheetLayout(sheet.properties, job, &places, error)) return false;

  // One writer serves the whole job, so the ids in each page's commands refer to the same object
  // file.
  sw::DrawObjectWriter objects(1, 1);  // released by the front end, used by this one job
  // The photograph: a quarter of the A4 printable area (5780 x 7936 at
  // 720 dpi) unless the options say otherwise.
  const int pw = options.photo_width > 0 ? options.photo_width : 1445;
  const int ph = options.photo_height > 0 ? options.photo_height : 1984;
  Bytes photo, thumbnail;
  if (kind == JobKind::kPhoto) photo = Photograph(pw, ph);
  // A quarter of the size each way: 1445 x 1984 becomes 361 x 496.
  if (kind == JobKind::kMixed) thumbnail = Photograph(pw / 4, ph / 4);
  for (size_t i = 0; i < places.size(); ++i) {
    const PagePlace& pl = places[i];
    Page page(job, &objects, pl.x, pl.y, pl.width, pl.height);
    switch (kind) {
      case JobKind::kText: TextPage(page); break;
      case JobKind::kPhoto: PhotoPage(page, photo, pw, ph); break;
      case JobKind::kMixed:
        // The contents go by the placement's index; the first three have their own page, and from
        // the fourth on it is the photograph.
        if (i == 0) MixedText(page);
        else if (i == 1) MixedFills(page);
        else if (i == 2) MixedImages(page);
        else MixedPhoto(page, thumbnail, pw / 4, ph / 4);
        break;
    }
    sheet.draw_commands.push_back(page.Finish());
  }
  // Taken only after the loop, because drawing a page adds brushes and pens.
  job->objects = objects.bytes();
  job->sheets.push_back(std::move(sheet));
  return true;
}

// For id "0001" and one sheet of four pages this writes ~OV0001.OBJ, .P01, .D01 to .D04 and .SJH.
// It returns at the first file that fails and leaves the earlier ones in place.
bool WriteSampleJob(const SampleJob& job, const std::string& spool_folder, const std::string& id,
                    WrittenJob* written, std::string* error) {
  *written = WrittenJob{};
  const std::string base = "~OV" + id;
  // Returns the full path, or an empty string after setting the error. A successful path holds at
  // least the backslash, so testing for empty is enough.
  auto put = [&](const std::string& name, const Bytes& bytes) {
    const std::string path = spool_folder + "\\" + name;
    if (!journalwriter::WriteFile(path, std::string(bytes.begin(), bytes.end()))) {
      *error = "cannot write " + path;
      return std::string();
    }
    return path;
  };
  journalwriter::Journal j;
  j.spool_path = spool_folder;
  j.printer = kPrinter;
  j.output_ports = {job.port};
  j.draw_object = base + ".OBJ";
  // The third field of SYSTEMTIME is the day of the week and the fourth the day of the month.
  // Fixed times keep the journal the same from run to run.
  j.start_time = SYSTEMTIME{2026, 12, 2, 15, 9, 30, 0, 0};
  j.end_time = SYSTEMTIME{2026, 12, 2, 15, 9, 31, 0, 0};
  j.document_name = job.document;
  written->objects = put(j.draw_object, job.objects);
  if (written->objects.empty()) return false;
  // Counts command files across the whole job and does not start again at each sheet, so pages of
  // different sheets don't share a name.
  int file = 1;
  for (size_t s = 0; s < job.sheets.size(); ++s) {
    char ext[32];
    std::snprintf(ext, sizeof(ext), ".P%02zu", (s + 1) % 100);
    journalwriter::Sheet sheet;
    sheet.properties = base + ext;
    written->properties.push_back(put(sheet.properties, job.sheets[s].properties));
    if (written->properties.back().empty()) return false;
    written->draw_commands.emplace_back();
    for (const Bytes& commands : job.sheets[s].draw_commands) {
      std::snprintf(ext, sizeof(ext), ".D%02d", file++ % 100);
      // The journal gets the bare file name, with the folder given once in spool_path; `written`
      // gets the full path.
      sheet.draw_commands.push_back({base + ext, "DIB:1,MONO:0"});
      written->draw_commands.back().push_back(put(base + ext, commands));
      if (written->draw_commands.back().back().empty()) return false;
    }
    j.sheets.push_back(sheet);
  }
  // The journal comes last, so the files it names already exist. put creates it empty and supplies
  // the path, and the text is written to that path next.
  written->journal = put(base + ".SJH", Bytes());
  if (written->journal.empty() || !journalwriter::WriteFile(written->journal, journalwriter::JournalText(j))) {
    *error = "cannot write the journal of " + base;
    return false;
  }
  return true;
}

}  // namespace samplejob
