/*
 * Turns the settings of a job into the printer commands that open the job, end a page and close
 * the job. The small helpers build one command in command_, and Emit passes it to the stream as a
 * single write and empties the buffer. JobStart sends the reset, the remote block and then the
 * page setup; PageEnd and JobEnd rely on the same settings to undo or complete what JobStart
 * began. Remote commands are valid only between RemoteOn and RemoteOff, and control codes mark the
 * start and end of most phases for the stream.
 */
#include "command_writer.h"

#include <algorithm>
#include <initializer_list>

namespace brostain {

namespace {
constexpr uint8_t ESC = 0x1B;
}

CommandWriter::CommandWriter(const JobBytes& record, const ResourceSource& tables, SpoolOutStream& stream,
                             Clock clock)
    : PrintSettings(record, tables), stream_(stream), clock_(clock) {
  command_.reserve(64);
}

// The ratio is held in whole tenths, cut before the multiplication: 360 to 720 gives c = 20, so
// 100 becomes 200. The 64-bit steps keep the product from overflowing, and kYRes must not be 0.
int32_t CommandWriter::ScaleC(int64_t v) const {
  const int64_t c = 10 * static_cast<int64_t>(job_.I32(job::kYOut)) / job_.I32(job::kYRes);
  return static_cast<int32_t>(c * v / 10);
}

// Divides by the x input resolution but still multiplies by the y output resolution, so that a
// width comes out in the same units as the lengths from ScaleC.
int32_t CommandWriter::ScaleD(int64_t v) const {
  const int64_t d = 10 * static_cast<int64_t>(job_.I32(job::kYOut)) / job_.I32(job::kXRes);
  return static_cast<int32_t>(d * v / 10);
}

void CommandWriter::Emit() {
  stream_.Write(command_.data(), command_.size());
  command_.clear();
}

// Appends instead of assigning, so it relies on Emit having emptied command_ after the command
// before.
void CommandWriter::Bytes(std::initializer_list<uint8_t> bytes) {
  command_.insert(command_.end(), bytes.begin(), bytes.end());
  Emit();
}

void CommandWriter::Esc(uint8_t letter, uint8_t n) { Bytes({ESC, letter, n}); }

// The parameter count follows the letter as 16 bits, low byte first: one parameter 05 for 'U' goes
// out as 1B 28 55 01 00 05.
void CommandWriter::EscParen(uint8_t letter, std::initializer_list<uint8_t> parameters) {
  const uint16_t n = static_cast<uint16_t>(parameters.size());
  command_ = {ESC, '(', letter, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  command_.insert(command_.end(), parameters.begin(), parameters.end());
  Emit();
}

void CommandWriter::EscParenU16(uint8_t letter, uint16_t v) {
  EscParen(letter, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

void CommandWriter::EscParenU32(uint8_t letter, uint32_t v) {
  EscParen(letter, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)});
}

// w2(11) decides between a 4-byte and a 2-byte parameter here and in Margins; the short form keeps
// only the low 16 bits.
void CommandWriter::PageLength(int32_t v) {
  if (w2(11)) {
    EscParenU32('C', static_cast<uint32_t>(v));
  } else {
    EscParenU16('C', static_cast<uint16_t>(v));
  }
}

// Top comes before bottom. A top made negative by the caller's subtraction goes out as its two's
// complement bytes.
void CommandWriter::Margins(int32_t top, int32_t bottom) {
  const uint32_t t = static_cast<uint32_t>(top), b = static_cast<uint32_t>(bottom);
  if (w2(11)) {
    EscParen('c', {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
                   static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                   static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 24)});
  } else {
    EscParen('c', {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(b),
                   static_cast<uint8_t>(b >> 8)});
  }
}

// Takes exactly two letters and has no ESC in front, so it makes sense only after RemoteOn. "PM"
// with two zeros goes out as 50 4D 02 00 00 00.
void CommandWriter::Remote(const char* letters, std::initializer_list<uint8_t> parameters) {
  const uint16_t n = static_cast<uint16_t>(parameters.size());
  command_ = {static_cast<uint8_t>(letters[0]), static_cast<uint8_t>(letters[1]), static_cast<uint8_t>(n),
              static_cast<uint8_t>(n >> 8)};
  command_.insert(command_.end(), parameters.begin(), parameters.end());
  Emit();
}

// The count of 8 covers the zero byte and the seven characters of REMOTE1.
void CommandWriter::RemoteOn() {
  Bytes({ESC, '(', 'R', 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1'});
}

void CommandWriter::RemoteOff() { Bytes({ESC, 0x00, 0x00, 0x00}); }

void CommandWriter::ZeroRun(int count) {
  command_.assign(static_cast<size_t>(count), 0);
  Emit();
}

namespace {

// K of the continuous-page margins, by the y input resolution.
int32_t ByInputResolution(int y_res, std::initializer_list<int32_t> values, int32_t otherwise) {
  // Values pair with these resolutions by position, so a list may hold at most five. A resolution
  // of 360 picks the third value; one not listed gives `otherwise`.
  const int resolutions[] = {120, 180, 360, 720, 1440};
  size_t i = 0;
  for (int32_t v : values) {
    if (resolutions[i++] == y_res) return v;
  }
  return otherwise;
}

}  // namespace

void CommandWriter::JobStart() {
  const int j14 = job_.I32(job::kYRes), j18 = job_.I32(job::kXOut), j22 = job_.I32(job::kYOut);
  const int j30 = job_.I32(job::kPaperLength), j54 = job_.I32(job::kTopOffset);
  const int h = f(4) ? job_.I32(job::kAltHeight) : job_.I32(job::kPrintableHeight);

  if (!w2(7)) stream_.Control(kControlJobStartBegin);
  if (w3(2)) {
    const char text[] = "@TZR 1284.4\n@TZR     \n";
    command_ = {0x00, 0x00, 0x00, ESC, 0x01};
    // The array's own terminator is left out of the command.
    command_.insert(command_.end(), text, text + sizeof(text) - 1);
    Emit();
  }
  // ESC @ resets the printer, so the settings below have to come after it.
  Bytes({ESC, '@'});
  Bytes({ESC, '@'});
  if (!w2(10)) {
    RemoteBlock();
    if (w2(7)) ZeroRun(24);
  }
  EscParen('G', {0x01});
  if (!w2(11)) {
    // The unit is a count of 1/3600 inch: an output of 720 gives 5, 360 gives 10.
    EscParen('U', {static_cast<uint8_t>(3600 / j22)});
  } else {
    // The base is 1440 unless a resolution exceeds it, then the larger of the two. With y 720 and
    // x 1440 the bytes are 2, 2, 1 and 1440 as A0 05.
    const int base = (j22 > 1440 || j18 > 1440) ? std::max(j22, j18) : 1440;
    const uint8_t pv = static_cast<uint8_t>(base / j22);
    EscParen('U', {pv, pv, static_cast<uint8_t>(base / j18), static_cast<uint8_t>(base),
                   static_cast<uint8_t>(base >> 8)});
  }
  Esc('U', o(2) ? 0 : 1);
  if (!w2(15)) EscParen('i', {static_cast<uint8_t>(reduced() ? 1 : 0)});
  if (!w2(8) && !w2(15)) {
    const int source = job_.I32(job::kPaperSource);
    // The parameter is a character code: '2' for source 2, 'F' for source 8 and '1' for the
    // others.
    Esc(0x19, source == 2 ? 0x32 : (source == 8 ? 0x46 : 0x31));
  }
  if (w(0) != 0 && !w2(15)) EscParen('e', {0x00, static_cast<uint8_t>(w(0))});
  PageLength(ScaleC(j30));

  if (!f(0)) {
    // These values are applied after ScaleC, so they count in output units, unlike j54 and h. The
    // sum for the bottom is widened to 64 bits before it is scaled.
    const int t = f(16) ? ws(6) : ws(4), b = f(16) ? ws(7) : ws(5);
    Margins(ScaleC(j54) - t, ScaleC(static_cast<int64_t>(j54) + h) + b);
  } else if (w2(15)) {
    // The five values are the same distance at each resolution, 42 at 360 being 84 at 720. With
    // input 360 and output 720, ScaleC turns 42 into 84 before ws(4) comes off.
    const int32_t k = ByInputResolution(j14, {14, 21, 42, 84, 168}, w(3));
    Margins(ScaleC(k) - ws(4), ScaleC(h) + ws(5));
  } else {
    Margins(0, ScaleC(h));
    // The 'v' command and the repeated page length are left out only when w2(14) is set and either
    // w2(1) is clear or o(0) is set.
    if (!(w2(14) && (!w2(1) || o(0)))) {
      const int32_t k2 = w2(14) ? ByInputResolution(j14, {14, 21, 42, 84, 168}, w(3))
                                : ByInputResolution(j14, {94, 141, 283, 566, 1133}, w(3));
      EscParenU16('v', static_cast<uint16_t>(ScaleC(k2) - ws(4)));
      PageLength(ScaleC(j30));
    }
  }
  if (w2(12)) {
    const uint32_t width = static_cast<uint32_t>(ScaleD(job_.I32(job::kPaperWidth)));
    const uint32_t length = static_cast<uint32_t>(ScaleC(j30));
    EscParen('S', {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width >> 16),
                   static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
  }
  if (w3(1)) EscParen('s', {0x02});
  if (job_.I32(job::kPrintKind) == 0) {
    if (w3(0)) {
      EscParen('K', {0x00, 0x01});
    } else {
      Esc('r', 0);
    }
  }
  // With w2(7) the stream gets neither of the two job start controls; an ESC and 27 zero bytes end
  // the sequence instead.
  if (w2(7)) {
    command_.assign(28, 0);
    command_[0] = ESC;
    Emit();
  } else {
    stream_.Control(kControlJobStartDone);
  }
}

// Media not listed give 1. Two cases look beyond the media: 2 gives 2 instead of 1 with the bit
// set, and 39 and 40 give 7 from source 4, else 4.
uint8_t PaperHandlingValue(int media, int paper_source, bool w3_bit9) {
  switch (media) {
    case 2: return static_cast<uint8_t>(1 + (w3_bit9 ? 1 : 0));
    case 5: case 6: case 16: case 17: case 18: case 24: case 27: case 29: case 34: case 38:
    case 42: case 43: case 44: case 45:
      return 2;
    case 8: case 26: case 36: case 41: case 47: case 48:
      return 3;
    case 13: return 12;
    case 39: case 40: return paper_source == 4 ? 7 : 4;
  }
  return 1;
}

// Media not listed give 0, which is sent like any other value.
uint8_t MediaTypeValue(int media) {
  switch (media) {
    case 0: return 1;
    case 1: return 4;
    case 2: case 9: case 15: return 5;
    case 3: return 6;
    case 4: return 3;
    case 5: return 2;
    case 6: return 8;
    case 24: return 12;
    case 25: return 11;
    case 26: return 15;
    case 27: return 13;
    case 36: return 16;
  }
  return 0;
}

// Both outputs are set on each branch, so callers may pass uninitialised bytes; an unlisted source
// gives 2 and 0.
void PaperPathValues(int source, uint8_t* a, uint8_t* b) {
  if (source == 1) {
    *a = 1, *b = 1;
  } else if (source == 2) {
    *a = 1, *b = 2;
  } else if (source == 7) {
    *a = 1, *b = 0xFF;
  } else if (source == 256 || (source >= 512 && source <= 517)) {
    *a = 3, *b = 0;
  } else {
    *a = 2, *b = 0;
  }
}

// Paper 9 gives 3, 0 and paper 288 gives 3, 1. An unlisted paper gives FF, FF, and the "MS"
// command then still carries its width and length.
void PaperSizeCode(int paper, uint8_t* a, uint8_t* b) {
  static constexpr struct {
    int16_t paper;
    uint8_t a, b;
  } kCodes[] = {{1, 8, 0},    {5, 10, 0},   {7, 28, 0},   {8, 1, 0},    {9, 3, 0},    {11, 5, 0},  {12, 2, 0},
                {13, 4, 0},   {20, 35, 0},  {27, 39, 0},  {28, 42, 0},  {31, 43, 0},  {258, 32, 0}, {260, 12, 0},
                {262, 45, 0}, {263, 6, 0},  {264, 7, 0},  {266, 9, 0},  {267, 47, 0}, {268, 48, 0}, {269, 51, 0},
                {270, 52, 0}, {288, 3, 1},  {292, 4, 1},  {293, 8, 1}};
  for (const auto& c : kCodes) {
    if (c.paper == paper) {
      *a = c.a, *b = c.b;
      return;
    }
  }
  *a = 0xFF, *b = 0xFF;
}

// Sends the optional remote commands between one RemoteOn and one RemoteOff; JobStart calls it
// after the reset and before the page setup.
void CommandWriter::RemoteBlock() {
  const int media = job_.I32(job::kMedia), source = job_.I32(job::kPaperSource);
  RemoteOn();
  if (!w2(15)) Remote("PM", {0x00, 0x00});
  if (w2(2)) {
    SYSTEMTIME t{};
    if (clock_) {
      clock_(&t);
    } else {
      GetLocalTime(&t);
    }
    // The year alone is written high byte first.
    Remote("TI", {0x00, static_cast<uint8_t>(t.wYear >> 8), static_cast<uint8_t>(t.wYear),
                  static_cast<uint8_t>(t.wMonth), static_cast<uint8_t>(t.wDay), static_cast<uint8_t>(t.wHour),
                  static_cast<uint8_t>(t.wMinute), static_cast<uint8_t>(t.wSecond)});
  }
  if (w3(10) && f(12)) Remote("DP", {0x00, 0x01});
  if (w3(6)) Remote("PN", {0x00, 0x01});
  if (w2(3)) Remote("CB", {0x00, 0x00});
  if (w3(3)) Remote("IR", {0x00, static_cast<uint8_t>(f(0) ? 1 : 3)});
  if (w2(0)) {
    auto sn = [this](int selector, int32_t v) {
      Remote("SN", {0x00, static_cast<uint8_t>(selector), static_cast<uint8_t>(v)});
    };
    // Three exclusive ways to send the mode values: each of sixteen that is not -1, the first
    // three together, or the first and perhaps the second on their own.
    if (w3(7)) {
      for (int i = 0; i < 16; ++i) {
        if (mode_value(i) != -1) sn(i, mode_value(i));
      }
    } else if (w2(13)) {
      // One negative value among the three holds back all of them, so the printer does not get a
      // partial set.
      if (mode_value(0) >= 0 && mode_value(1) >= 0 && mode_value(2) >= 0) {
        sn(0, mode_value(0));
        sn(1, mode_value(1));
        sn(2, mode_value(2));
      }
    } else {
      if (mode_value(0) >= 0) sn(w2(7) ? 1 : 0, mode_value(0));
      if (w3(4) && mode_value(1) >= 0) sn(1, mode_value(1));
    }
    if (w3(11)) sn(6, job_.I32(job::kXOut) > 720 ? 1 : 0);
    if (w3(10)) sn(7, !f(12) ? 0 : (f(13) ? 2 : 1));
    if (w3(12)) sn(9, f(16));
  }
  if (w2(6) && !w2(13) && mode_value(0) >= 0) Remote("PI", {0x00, static_cast<uint8_t>(mode_value(0))});
  if (w2(4)) Remote("NS", {0x00, static_cast<uint8_t>(media == 3 ? 1 : 0)});
  if (w2(5)) Remote("EX", {0x00, 0x00, 0x00, 0x00, 0x05, static_cast<uint8_t>(f(0))});
  if (w3(12) || (w2(5) && w2(14) && !w2(15))) {
    if (f(10) || f(16)) {
      // B0 FF is the 16-bit value -80, low byte first.
      Remote("FP", {0x00, 0xB0, 0xFF});
    } else {
      Remote("FP", {0x00, 0x00, 0x00});
    }
  }
  if (w2(15)) {
    for (int i = 0; i < 2; ++i) {
      // A value of -1 means nothing to send for that slot; slot 0 goes out under 0x40, slot 1
      // under 0x01.
      if (dr_value(i) != -1 && w3(8)) {
        const uint16_t v = static_cast<uint16_t>(dr_value(i));
        Remote("DR", {0x00, static_cast<uint8_t>(i == 0 ? 0x40 : 0x01), static_cast<uint8_t>(v),
                      static_cast<uint8_t>(v >> 8)});
      }
    }
    Remote("IK", {0x00, static_cast<uint8_t>(w3(9))});
    Remote("EX", {0x00, 0x00, 0x00, 0x00, 0x14, static_cast<uint8_t>(f(6))});
    // f(5) wins over f(6) when both are set.
    Remote("AC", {0x00, static_cast<uint8_t>(f(5) ? 1 : (f(6) ? 2 : 0))});
    Remote("AC", {0x00, static_cast<uint8_t>(f(0) && f(11) ? 0x41 : 0x40)});
    Remote("PH", {0x00, PaperHandlingValue(media, source, w3(9))});
  }
  if (w2(8)) {
    if (!f(3)) Remote("PC", {0x00, 0x00});
    Remote("MT", {0x00, 0x00, MediaTypeValue(media)});
  }
  if (w2(8) || w2(15)) {
    uint8_t a, b;
    PaperPathValues(source, &a, &b);
    Remote("PP", {0x00, a, b});
  }
  if (w2(8) || w2(9)) {
    uint8_t a, b;
    PaperSizeCode(job_.I32(job::kPaperId), &a, &b);
    int32_t width = job_.I32(job::kPaperWidth), length = job_.I32(job::kPaperLength);
    const int x_res = job_.I32(job::kXRes);
    // Brings the size to 360 units per inch: a width of 5950 at 720 becomes 2975, sent as 9F 0B.
    // The x resolution decides for the length too, and other resolutions leave the size as it is.
    if (x_res == 180) {
      width *= 2, length *= 2;
    } else if (x_res == 720) {
      width /= 2, length /= 2;
    }
    const uint16_t wu = static_cast<uint16_t>(width), lu = static_cast<uint16_t>(length);
    Remote("MS", {0x00, 0x00, a, b, static_cast<uint8_t>(wu), static_cast<uint8_t>(wu >> 8), static_cast<uint8_t>(lu),
                  static_cast<uint8_t>(lu >> 8)});
  }
  // PageEnd tests the same condition before it sends "CE" and "CG", so a change here needs the
  // same change there.
  if (f(2) && job_.I32(job::kCopies) > 1) Remote("CS", {0x00, 0x00});
  // Extra remote data would follow here; the library's job-record copy never
  // carries a pointer to any.
  RemoteOff();
}

// ESC + sets the line spacing in one byte, so a step outside 0 to 255 falls back to two plain line
// feeds. The spacing goes back to 60 after the step so that later line feeds are not affected.
void CommandWriter::FeedStep() {
  if (feed_step() >= 0 && feed_step() <= 255) {
    Esc('+', static_cast<uint8_t>(feed_step()));
    Bytes({0x0A});
    Esc('+', 60);
  } else {
    Bytes({0x0A});
    Bytes({0x0A});
  }
}

// The aborted cases come first and return early. Each path sends the begin control and, before it
// leaves, the done control, which a new path must do as well.
void CommandWriter::PageEnd() {
  if (aborted() && w2(15)) {
    stream_.Control(kControlPageEndBegin);
    Bytes({ESC, '@'});
    RemoteOn();
    Remote("AC", {0x00, 0x41});
    RemoteOff();
    Bytes({0x0C});
    stream_.Control(kControlPageEndDone);
    return;
  }
  if (aborted() && w2(5) && w2(14) && f(0)) {
    stream_.Control(kControlPageEndBegin);
    FeedStep();
    stream_.Control(kControlPageEndDone);
    return;
  }
  stream_.Control(kControlPageEndBegin);
  if (w2(15)) {
    Bytes({0x0C});
    stream_.Control(kControlPageEndDone);
    return;
  }
  // A page with f(0) clear ends in a form feed. With f(0) set, paper moves only if w2(5) and
  // w2(14) are both set, by FeedStep or a form feed as f(11) says.
  if (!f(0)) {
    if (f(9)) Bytes({0x0A});
    Bytes({0x0C});
  } else if (w2(5) && w2(14)) {
    if (f(11)) {
      FeedStep();
    } else {
      Bytes({0x0C});
    }
  }
  const int copies = job_.I32(job::kCopies);
  if (f(2) && copies > 1) {
    Bytes({ESC, '@'});
    RemoteOn();
    Remote("CE", {0x00});
    RemoteOff();
    ZeroRun(45);
    RemoteOn();
    // The count excludes one copy: for 3 copies, 2 is sent as 02 00. The test above guarantees at
    // least 1.
    const uint16_t again = static_cast<uint16_t>(copies - 1);
    Remote("CG", {0x00, static_cast<uint8_t>(again), static_cast<uint8_t>(again >> 8)});
    RemoteOff();
    ZeroRun(24);
  }
  stream_.Control(kControlPageEndDone);
}

// Resets the printer, then closes in a remote block what RemoteBlock opened: "IR" goes from 1 or 3
// to 0 or 2. Flush comes last so that it covers the final control too.
void CommandWriter::JobEnd() {
  stream_.Control(kControlJobEndBegin);
  Bytes({ESC, '@'});
  RemoteOn();
  if (w3(3)) Remote("IR", {0x00, static_cast<uint8_t>(f(0) ? 0 : 2)});
  if (w3(10) && f(12)) {
    // With w3(10) and f(12) set, "DP" is switched back to 0 and "LD" sent only when f(15) is set
    // or the job was aborted; otherwise both are left out.
    if (f(15) || aborted()) {
      Remote("DP", {0x00, 0x00});
      Remote("LD", {});
    }
  } else {
    Remote("LD", {});
  }
  if (w3(5)) Remote("JE", {0x00});
  RemoteOff();
  if (w3(13)) ZeroRun(3);
  stream_.Control(kControlJobEndDone);
  stream_.Flush();
}

}  // namespace brostain
