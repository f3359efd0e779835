// The printer's reply on the bidirectional channel and what the library
// makes of it: the parsed keys, the 112-byte configuration record kept as
// the printer's "OVCNF3Data" value, and the configuration result that
// compares the printer's trays with the job.
//
// The reply is outside input. The parser reads only inside the body it is
// given: a field that would run past the body, a value that is not a pair of
// hexadecimal digits (or the "not available" marks) fails the parse, and the
// lists are kept at any length; the record takes at most the ten inks per
// list that it has room for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillent {

inline constexpr size_t kConfigRecordSize = 112;
inline constexpr int kConfigInks = 10;  // room per ink list

struct BidiReply {
  uint8_t status = 0, error = 0;
  bool rc_seen = false;
  std::vector<uint8_t> wr, iq, cr, cw;
  int32_t cw_code = 0;
  int32_t mi = -1;
  uint8_t pp_path = 0, pp_sub = 0;
  uint8_t cd_first = 0;
  uint16_t tray1_size = 0, tray2_size = 0;
  uint8_t tray1_media = 0, tray1_present = 0, tray2_media = 0, tray2_present = 0;
  uint8_t cd_extra = 0;
  // How often each key was seen.
  int st = 0, er = 0, tp = 0, wr_seen = 0, iq_seen = 0, cr_seen = 0, pp = 0, cd = 0, ai = 0, cc = 0;
  // After the defaults for absent keys: the counts the Part's callers read.
  int wr_count = 0, iq_count = 0, cr_count = 0;
};

// The body of a reply: after the CR LF that follows "@BDC ST"; false when
// the reply does not start with "@BDC ST" or holds no carriage return.
bool ReplyBody(const char* reply, size_t length, size_t* body_at);

// Parses a body: 0, or -1 for a field that runs past the body, a bad value,
// a missing form feed or a failed post-check (no ST, ST 0 without ER, ST 1
// without TP). The fields read before a failure are kept, and the defaults
// of absent keys are applied in every case.
int ParseBidiReply(const char* body, size_t length, BidiReply* out);

// The configuration record (zero-filled, 28 i32) from the parsed reply and
// the ink word of the device data.
void BuildConfigRecord(const BidiReply& r, uint16_t ink_word, uint8_t out[kConfigRecordSize]);

// The job's side of the tray comparison.
struct JobMedia {
  int16_t source = 0, paper = 0;
  uint32_t media = 0;
  bool check_trays = false;  // bit 0 of drvBidiFlags
};

// The configuration result: bit 4 the model's check passed, bit 0 the tray
// comparison ran, bits 1-3 source, size and media mismatch.
int32_t ConfigurationResult(const BidiReply& r, uint16_t ink_word, uint32_t channel_type, uint32_t channel_flags,
                            const JobMedia& job);

// The printer codes of the job's values.
int32_t PrinterSourceCode(int16_t source);
int32_t PrinterPaperCode(int16_t paper);
int32_t PrinterMediaCode(uint32_t media);

}  // namespace quillent
