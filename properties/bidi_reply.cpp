/*
 * Reads a printer's status reply and judges a job against it. ReplyBody finds where the body
 * starts, and ParseBidiReply walks it with a Cursor, one field at a time, until a form feed. The
 * BidiReply it fills is the input of the other two steps: BuildConfigRecord lays its ink values
 * out in a fixed record, and ConfigurationResult compares its trays with the job's source, paper
 * and media, first translated into the printer's own codes.
 */
#include "bidi_reply.h"

#include <cstring>
#include <utility>

#include "records/device_data.h"

namespace quillent {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A reader over the body; every look stays inside it.
class Cursor {
 public:
  Cursor(const char* p, size_t n) : p_(p), n_(n) {}
  bool AtEnd() const { return at_ >= n_; }
  size_t left() const { return n_ - at_; }
  // Does not check the end itself: the caller must know that a character is left.
  char Peek() const { return p_[at_]; }
  bool Starts(const char* key) const {
    const size_t k = std::strlen(key);
    return left() >= k && std::memcmp(p_ + at_, key, k) == 0;
  }
  void Skip(size_t k) { at_ += k; }
  // A hexadecimal pair, or "NA" as `na`; false (nothing read) otherwise.
  bool Byte(uint8_t* v, int na = -1) {
    if (left() < 2) return false;
    if (na >= 0 && p_[at_] == 'N' && p_[at_ + 1] == 'A') {
      *v = static_cast<uint8_t>(na);
      at_ += 2;
      return true;
    }
    const int h = Hex(p_[at_]), l = Hex(p_[at_ + 1]);
    if (h < 0 || l < 0) return false;
    *v = static_cast<uint8_t>(h * 16 + l);
    at_ += 2;
    return true;
  }
  bool Expect(char c) {
    if (AtEnd() || p_[at_] != c) return false;
    ++at_;
    return true;
  }
  // The characters up to (not including) the next `stop` or `stop2`; false
  // when neither comes before the body's end.
  bool Until(char stop, char stop2, const char** s, size_t* n) {
    size_t i = at_;
    while (i < n_ && p_[i] != stop && p_[i] != stop2) ++i;
    if (i >= n_) return false;
    *s = p_ + at_;
    *n = i - at_;
    // The cursor rests on the stop character, so the caller can see which one it was and has to
    // skip it.
    at_ = i;
    return true;
  }

 private:
  const char* p_;
  size_t n_;
  size_t at_ = 0;
};

// Pairs of a run, read from its end backwards (an odd leading character is
// left out), "NA" as `na`, each value at most `cap`.
bool PairsFromTheEnd(const char* s, size_t n, uint8_t na, uint8_t cap, std::vector<uint8_t>* out) {
  // The values keep their reading order; only the alignment is taken from the end. Of "12345" the
  // count is 2, the pairs start at offsets 1 and 3, and the result is 0x23, 0x45. The cap does not
  // touch "NA", and on a bad digit the output is left as it was.
  const size_t count = n / 2;
  std::vector<uint8_t> values(count, 0);
  for (size_t k = 0; k < count; ++k) {
    const char* pair = s + n - 2 * (count - k);
    uint8_t v;
    if (pair[0] == 'N' && pair[1] == 'A') {
      v = na;
    } else {
      const int h = Hex(pair[0]), l = Hex(pair[1]);
      if (h < 0 || l < 0) return false;
      v = static_cast<uint8_t>(h * 16 + l);
      if (v > cap) v = cap;
    }
    values[k] = v;
  }
  *out = std::move(values);
  return true;
}

bool OneByteField(Cursor& c, uint8_t* v) { return c.Byte(v) && c.Expect(';'); }

bool WordField(Cursor& c, uint16_t* v) {
  if (c.Starts("NAVL")) {
    c.Skip(4);
    *v = 0;
    return true;
  }
  uint8_t hi, lo;
  // High byte first: "1F40" gives 0x1F40, which is 8000.
  if (!c.Byte(&hi) || !c.Byte(&lo)) return false;
  *v = static_cast<uint16_t>(hi << 8 | lo);
  return true;
}

bool CdField(Cursor& c, BidiReply* r) {
  // The two tables share one index, and each slot has its pointer in just one of them: a pair in
  // the first or a four-digit word in the second. A ';' may end the list early, leaving the later
  // members as they were, and text after the eighth value is passed over. A pair given as "NA"
  // becomes 0xFF, which in a present byte means that the tray is not there.
  uint8_t* bytes[] = {&r->cd_first, nullptr, &r->tray1_media, &r->tray1_present,
                      nullptr,      &r->tray2_media, &r->tray2_present, &r->cd_extra};
  uint16_t* words[] = {nullptr, &r->tray1_size, nullptr, nullptr, &r->tray2_size, nullptr, nullptr, nullptr};
  for (int i = 0; i < 8; ++i) {
    if (c.AtEnd()) return false;
    if (c.Peek() == ';') break;
    if (words[i] ? !WordField(c, words[i]) : !c.Byte(bytes[i], 0xFF)) return false;
  }
  const char* s;
  size_t n;
  if (!c.Until(';', ';', &s, &n)) return false;
  c.Skip(1);
  return true;
}

bool AiField(Cursor& c, BidiReply* r) {
  for (;;) {
    if (c.Starts("CW:")) {
      c.Skip(3);
      const char* s;
      size_t n;
      // The length is tested before the two digits are looked at. "CW:056432" gives code 5 and the
      // values 0x64 and 0x32; an "NA" pair counts as 0x32.
      if (!c.Until(',', ';', &s, &n) || n < 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
      r->cw_code = (s[0] - '0') * 10 + (s[1] - '0');
      if (!PairsFromTheEnd(s + 2, n - 2, 0x32, 0xFF, &r->cw)) return false;
    } else if (c.Starts("MI:")) {
      c.Skip(3);
      uint8_t v;
      if (!c.Byte(&v)) return false;
      r->mi = v;
    }
    const char* s;
    size_t n;
    // Passes over items with other keys and whatever follows an MI value. After CW the cursor is
    // already on the separator, so nothing is lost.
    if (!c.Until(',', ';', &s, &n)) return false;
    if (c.Peek() == ';') {
      c.Skip(1);
      return true;
    }
    c.Skip(1);
  }
}

bool ParseField(Cursor& c, BidiReply* r) {
  const char* s;
  size_t n;
  if (c.Starts("ST:")) {
    c.Skip(3);
    ++r->st;
    return OneByteField(c, &r->status);
  }
  if (c.Starts("ER:")) {
    c.Skip(3);
    ++r->er;
    return OneByteField(c, &r->error);
  }
  if (c.Starts("TP:")) {
    c.Skip(3);
    ++r->tp;
    uint8_t v;
    return OneByteField(c, &v);
  }
  if (c.Starts("CC:")) {
    c.Skip(3);
    ++r->cc;
    uint8_t v;
    return OneByteField(c, &v);
  }
  if (c.Starts("WR:")) {
    c.Skip(3);
    ++r->wr_seen;
    // A repeated field replaces the earlier list. The comma between pairs is optional: "01,02" and
    // "0102" both give 1 and 2.
    r->wr.clear();
    while (!c.AtEnd() && c.Peek() != ';') {
      uint8_t v;
      if (!c.Byte(&v)) return false;
      r->wr.push_back(v);
      if (!c.AtEnd() && c.Peek() == ',') c.Skip(1);
    }
    return c.Expect(';');
  }
  if (c.Starts("IQ:") || c.Starts("CR:")) {
    const bool iq = c.Peek() == 'I';
    c.Skip(3);
    ++(iq ? r->iq_seen : r->cr_seen);
    if (!c.Until(';', ';', &s, &n)) return false;
    c.Skip(1);
    // IQ values are held to 100, so an "NA", stored as 0xFF, cannot be confused with a value.
    return PairsFromTheEnd(s, n, 0xFF, iq ? 100 : 0xFF, iq ? &r->iq : &r->cr);
  }
  if (c.Starts("PP:")) {
    c.Skip(3);
    ++r->pp;
    if (!c.Until(';', ';', &s, &n) || n < 4) return false;
    // A cursor over this field alone keeps the two pairs from reaching past its ';'.
    Cursor v(s, n);
    uint8_t path, sub;
    if (!v.Byte(&path) || !v.Byte(&sub)) return false;
    if (path <= 2) {
      r->pp_path = path;
      r->pp_sub = sub;
    } else {
      r->pp_path = r->pp_sub = 0xFF;
    }
    c.Skip(1);
    return true;
  }
  if (c.Starts("CD:")) {
    c.Skip(3);
    ++r->cd;
    return CdField(c, r);
  }
  if (c.Starts("AI:")) {
    c.Skip(3);
    ++r->ai;
    return AiField(c, r);
  }
  if (c.Starts("RC:00")) {
    c.Skip(5);
    r->rc_seen = true;
    return c.Expect(';');
  }
  // Anything unknown is passed one character at a time, so a key is recognised wherever it starts,
  // not only after a ';'. An RC with other digits than 00 also ends up here.
  c.Skip(1);
  return true;
}

void Defaults(BidiReply* r) {
  r->wr_count = r->wr_seen ? static_cast<int>(r->wr.size()) : 0;
  // 0xFF marks a list that never came, while 0 means that it came empty.
  r->iq_count = r->iq_seen ? static_cast<int>(r->iq.size()) : 0xFF;
  r->cr_count = r->cr_seen ? static_cast<int>(r->cr.size()) : 0xFF;
  if (!r->pp) r->pp_path = r->pp_sub = 0xFF;
  if (!r->cd) {
    // The present bytes become 0, not 0xFF, so ConfigurationResult still lists both trays, but a
    // size and media of 0 never count as a mismatch.
    r->cd_first = r->tray1_media = r->tray1_present = r->tray2_media = r->tray2_present = r->cd_extra = 0;
    r->tray1_size = r->tray2_size = 0;
  }
}

}  // namespace

bool ReplyBody(const char* reply, size_t length, size_t* body_at) {
  static constexpr char kHead[] = "@BDC ST";
  if (!reply || length < 7 || std::memcmp(reply, kHead, 7) != 0) return false;
  const void* cr = std::memchr(reply, '\r', length);
  if (!cr) return false;
  // Steps over the carriage return and the one character after it. If the reply ends there, the
  // offset is held to its length and the body is empty.
  const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - reply) + 2;
  *body_at = at < length ? at : length;
  return true;
}

int ParseBidiReply(const char* body, size_t length, BidiReply* out) {
  *out = BidiReply();
  Cursor c(body, length);
  bool ok = true, ended = false;
  while (ok && !c.AtEnd()) {
    if (c.Peek() == '\f') {
      ended = true;
      break;
    }
    ok = ParseField(c, out);
  }
  // Runs before the checks, so that the counts are set even when the answer is -1.
  Defaults(out);
  if (!ok || !ended) return -1;
  if (!out->st) return -1;
  if (out->status == 0 && !out->er) return -1;
  if (out->status == 1 && !out->tp) return -1;
  return 0;
}

void BuildConfigRecord(const BidiReply& r, uint16_t ink_word, uint8_t out[kConfigRecordSize]) {
  using devdata::PutI32;
  std::memset(out, 0, kConfigRecordSize);
  const size_t count = r.cw.size();
  // With ink word 0x4004 and code 5, eight values pass (2 * 4 >= 8) and split into two lists of
  // four; nine values stay one list.
  const bool two = r.cw_code == 5 && (ink_word & 0x4000) && 2 * static_cast<size_t>(ink_word & 0xF) >= count;
  const size_t n = two ? count / 2 : count;
  PutI32(out, 0, count > 0 ? 1 : 0);
  // The lists hold ten inks each: a longer reply is cut at the room.
  const size_t kept = n < static_cast<size_t>(kConfigInks) ? n : static_cast<size_t>(kConfigInks);
  PutI32(out, 4, static_cast<int32_t>(kept));
  for (size_t k = 0; k < kept; ++k) {
    PutI32(out, 8 + 4 * k, r.cw[k]);
    if (two) PutI32(out, 72 + 4 * k, r.cw[n + k]);
  }
  PutI32(out, 48, r.cd_extra ? 1 : 0);
  PutI32(out, 52, r.cd_extra);
  const int32_t path = r.pp_path != 0xFF ? 1 : 0;
  // Both places tell only that a usable path came, not which one.
  PutI32(out, 56, path);
  PutI32(out, 60, path);
  PutI32(out, 64, r.mi != -1 ? 1 : 0);
  PutI32(out, 68, r.mi != -1 ? r.mi : 0);
}

int32_t PrinterSourceCode(int16_t source) {
  switch (source) {
    case 8: return 1;
    case 1: return 257;
    case 2: return 258;
    case 4:
    case 256: return 513;
    case 7: return 0;
    default: return -1;
  }
}

int32_t PrinterPaperCode(int16_t paper) {
  // Seen as unsigned, a paper of -1 reaches the case 65535.
  switch (static_cast<uint16_t>(paper)) {
    case 9: return 768;
    case 8: return 256;
    case 258: return 8192;
    case 12: return 512;
    case 262: return 11520;
    case 5: return 2560;
    case 1: return 2048;
    case 256: return 0xFFFF;
    case 65535: return 0;
    // A paper without a code still takes part in the comparison: 0xFFFD differs from each known
    // tray size, so it counts as a mismatch there.
    default: return 0xFFFD;
  }
}

int32_t PrinterMediaCode(uint32_t media) {
  switch (media) {
    case 1: return 1;
    case 274: return 11;
    case 282: return 12;
    case 275: return 13;
    case 284: return 16;
    case 255: return 0;
    default: return 253;
  }
}

namespace {

bool KnownPaper(int32_t c) {
  for (int32_t k : {768, 256, 8192, 512, 11520, 2560, 2048, 0xFFFF, 0})
    if (c == k) return true;
  return false;
}
bool KnownMedia(int32_t c) {
  for (int32_t k : {1, 11, 12, 13, 16, 0})
    if (c == k) return true;
  return false;
}

struct Tray {
  int32_t id, size, media;
};

bool SizeMismatch(const Tray& t, int32_t paper) {
  return KnownPaper(t.size) && t.size != 0 && t.size != 0xFFFF && paper != 0 && paper != 0xFFFF && paper != t.size;
}
bool MediaMismatch(const Tray& t, int32_t media) {
  return KnownMedia(t.media) && t.media != 0 && t.media != 7 && media != 0 && media != t.media;
}

}  // namespace

int32_t ConfigurationResult(const BidiReply& r, uint16_t ink_word, uint32_t channel_type, uint32_t channel_flags,
                            const JobMedia& job) {
  int32_t result = ((ink_word & 0x1000) && r.rc_seen && channel_type == 0x10000005 && !(channel_flags & 0x8000)) ? 16 : 0;
  if (!job.check_trays) return result;
  // From here on bit 1 says that a check was asked for, 2 that the source does not fit, 4 the size
  // and 8 the media. Bit 16 above does not depend on the trays.
  result |= 1;
  // Path and sub form one number like the tray ids: 1 and 1 give 257. A missing or unusable PP
  // gives 65535, which matches no tray, so nothing is compared.
  const int32_t pp = r.pp_path * 256 + r.pp_sub;
  Tray trays[2];
  int count = 0;
  if (r.tray1_present != 0xFF) trays[count++] = {257, r.tray1_size, r.tray1_media};
  if (r.tray2_present != 0xFF) trays[count++] = {258, r.tray2_size, r.tray2_media};
  const bool two = r.tray2_present != 0xFF;
  const Tray* pp_tray = nullptr;
  for (int i = 0; i < count; ++i)
    if (trays[i].id == pp) pp_tray = &trays[i];
  if (!pp_tray) return result;
  const int32_t s = PrinterSourceCode(job.source);
  const int32_t paper = PrinterPaperCode(job.paper), media = PrinterMediaCode(job.media);
  if ((pp == 1 && job.source == 1) || (pp == 513 && job.source == 513)) return result;
  // A source without a code (-1) is not held against the job, and 0 accepts either tray. When the
  // second tray is present, naming 257 or 258 is accepted even if PP reports the other one.
  const bool source_ok = s == -1 || ((pp == 257 || pp == 258) && s == 0) || (s == pp && (s == 257 || s == 258)) ||
                         (two && (s == 257 || s == 258) && pp != 513);
  if (!source_ok) result |= 2;
  if (s != 0) {
    if (SizeMismatch(*pp_tray, paper)) result |= 4;
    if (MediaMismatch(*pp_tray, media)) result |= 8;
    return result;
  }
  const Tray* order[2] = {};
  int n = 0;
  auto tray = [&](int32_t id) -> const Tray* {
    for (int i = 0; i < count; ++i)
      if (trays[i].id == id) return &trays[i];
    return nullptr;
  };
  if (pp == 257) {
    order[n++] = tray(257);
    if (two) order[n++] = tray(258);
  } else if (pp == 258 && two) {
    order[n++] = tray(258);
    order[n++] = tray(257);
  }
  if (n == 1 && order[0]) {
    if (SizeMismatch(*order[0], paper)) result |= 4;
    if (MediaMismatch(*order[0], media)) result |= 8;
  } else if (n == 2 && order[0] && order[1]) {
    // With source 0 and two trays, one that fits is enough: paper 768 against sizes 256 and 768
    // adds no bit if the media agree. When both fail, 4 and 8 are set together, whichever of the
    // two was wrong.
    const bool a = SizeMismatch(*order[0], paper) || MediaMismatch(*order[0], media);
    const bool b = SizeMismatch(*order[1], paper) || MediaMismatch(*order[1], media);
    if (a && b) result |= 4 | 8;
  }
  return result;
}

}  // namespace quillent
