// The printer's configuration reply: each key as a table, the post-checks,
// the record built from it, the tray comparison, the channel choice, and the
// query through the spool channel stand-in.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bidi_reply.h"
#include "bidi_store.h"
#include "block_fixture.h"
#include "printer_config.h"
#include "printer_data.h"
#include "setup_structs.h"

namespace quillent::testing {
namespace {

// Feeds literal replies to the parser and follows the outcome through the later stages: the parsed
// BidiReply and the model's ink word yield the stored record and the result bits, and a separate
// choice picks the channel to ask on. Parse hands back the reply even when the parser fails, so a
// test can look at the fields read before the fault. The first tests call one stage at a time with
// plain values. The PrinterConfigQueryTest cases then run all stages together and look at the
// OVCNF3Data value and the block's config_result, which must both survive a failed query.
BidiReply Parse(const std::string& body, int* result = nullptr) {
  BidiReply r;
  // An exact-size copy: a read past the body is caught by the sanitizers.
  std::vector<char> b(body.begin(), body.end());
  const int rc = ParseBidiReply(b.data(), b.size(), &r);
  if (result) *result = rc;
  return r;
}

// Status 0 needs an ER field and status 1 a TP field for the parse to succeed. Rows about other
// keys therefore use ST:02, which needs no companion.
TEST(BidiReplyTest, Keys) {
  struct Case {
    const char* what;
    std::string body;
    int result;
    std::function<void(const BidiReply&)> check;
  };
  // IQ is cut into pairs from its end. In 70A1B the pairs are 1B and 0A, the single 7 is dropped,
  // and the list is 10, 27 in reading order. In 0A1B65 the last pair is 101 and is capped at 100.
  const Case cases[] = {
      {"status and error", "ST:00;ER:00;\f", 0,
       [](const BidiReply& r) {
         EXPECT_EQ(r.status, 0);
         EXPECT_EQ(r.error, 0);
       }},
      {"status 1 with TP", "ST:01;TP:02;\f", 0, [](const BidiReply& r) { EXPECT_EQ(r.status, 1); }},
      {"error value", "ST:00;ER:3c;\f", 0, [](const BidiReply& r) { EXPECT_EQ(r.error, 0x3C); }},
      {"WR with and without commas", "ST:02;WR:01,0A0b;\f", 0,
       [](const BidiReply& r) {
         // Commas between pairs are skipped and both cases of hexadecimal letters are accepted, so
         // 01,0A0b gives three values.
         EXPECT_EQ(r.wr, (std::vector<uint8_t>{0x01, 0x0A, 0x0B}));
         EXPECT_EQ(r.wr_count, 3);
       }},
      {"IQ read from the end, capped at 100", "ST:02;IQ:0A1B65;\f", 0,
       [](const BidiReply& r) { EXPECT_EQ(r.iq, (std::vector<uint8_t>{10, 27, 100})); }},
      {"IQ with an odd leading digit", "ST:02;IQ:70A1B;\f", 0,
       [](const BidiReply& r) { EXPECT_EQ(r.iq, (std::vector<uint8_t>{10, 27})); }},
      {"IQ not available", "ST:02;IQ:NA;\f", 0, [](const BidiReply& r) { EXPECT_EQ(r.iq, (std::vector<uint8_t>{0xFF})); }},
      {"CR", "ST:02;CR:NA05;\f", 0, [](const BidiReply& r) { EXPECT_EQ(r.cr, (std::vector<uint8_t>{0xFF, 5})); }},
      {"PP path 1", "ST:02;PP:0102;\f", 0,
       [](const BidiReply& r) {
         EXPECT_EQ(r.pp_path, 1);
         EXPECT_EQ(r.pp_sub, 2);
       }},
      {"PP path 2, the last one kept", "ST:02;PP:0203;\f", 0,
       [](const BidiReply& r) {
         EXPECT_EQ(r.pp_path, 2);
         EXPECT_EQ(r.pp_sub, 3);
       }},
      {"PP path 3 refused", "ST:02;PP:0301;\f", 0,
       [](const BidiReply& r) {
         // An unknown path leaves both fields at 0xFF, the same as when the key is absent, and the
         // parse still succeeds. Code that uses the path can't tell the two cases apart.
         EXPECT_EQ(r.pp_path, 0xFF);
         EXPECT_EQ(r.pp_sub, 0xFF);
       }},
      {"CD all fields", "ST:02;CD:0103000200NAVL0304;\f", 0,
       [](const BidiReply& r) {
         // Cut by position: 01, 0300, 02, 00, NAVL, 03, 04. The sizes take four characters and the
         // other fields two. A size of NAVL becomes 0, and the extra value is 0 because the field
         // ends before it.
         EXPECT_EQ(r.cd_first, 0x01);
         EXPECT_EQ(r.tray1_size, 0x0300);
         EXPECT_EQ(r.tray1_media, 0x02);
         EXPECT_EQ(r.tray1_present, 0x00);
         EXPECT_EQ(r.tray2_size, 0);
         EXPECT_EQ(r.tray2_media, 0x03);
         EXPECT_EQ(r.tray2_present, 0x04);
         EXPECT_EQ(r.cd_extra, 0);
       }},
      {"CD with NA and trailing characters", "ST:02;CD:NA0B000BNAFF2000NA05XYZ;\f", 0,
       [](const BidiReply& r) {
         // Cut as NA, 0B00, 0B, NA, FF20, 00, NA, 05. A two-character NA becomes 0xFF, and the
         // letters after the last value are ignored.
         EXPECT_EQ(r.cd_first, 0xFF);
         EXPECT_EQ(r.tray1_size, 0x0B00);
         EXPECT_EQ(r.tray1_media, 0x0B);
         EXPECT_EQ(r.tray1_present, 0xFF);
         EXPECT_EQ(r.tray2_size, 0xFF20);
         EXPECT_EQ(r.tray2_media, 0x00);
         EXPECT_EQ(r.tray2_present, 0xFF);
         EXPECT_EQ(r.cd_extra, 0x05);
       }},
      {"AI with CW and MI", "ST:02;AI:XX:1,CW:0532323333,MI:2A;\f", 0,
       [](const BidiReply& r) {
         // AI holds subfields separated by commas, and the unknown XX is passed over. The first
         // pair of CW is its code and the rest are its values. An NA among those values becomes
         // 0x32, as the next row shows, whereas in IQ and CR it becomes 0xFF.
         EXPECT_EQ(r.cw_code, 5);
         EXPECT_EQ(r.cw, (std::vector<uint8_t>{0x32, 0x32, 0x33, 0x33}));
         EXPECT_EQ(r.mi, 0x2A);
       }},
      {"CW not available", "ST:02;AI:CW:02NA41;\f", 0,
       [](const BidiReply& r) { EXPECT_EQ(r.cw, (std::vector<uint8_t>{0x32, 0x41})); }},
      {"RC:00", "ST:02;RC:00;\f", 0, [](const BidiReply& r) { EXPECT_TRUE(r.rc_seen); }},
      {"RC other", "ST:02;RC:01;\f", 0, [](const BidiReply& r) { EXPECT_FALSE(r.rc_seen); }},
      {"CC counted", "ST:02;CC:01;CC:02;\f", 0, [](const BidiReply& r) { EXPECT_EQ(r.cc, 2); }},
      {"other characters skipped", "xx ST:02;;zz\f", 0, [](const BidiReply& r) { EXPECT_EQ(r.status, 2); }},
      {"defaults of absent keys", "ST:02;\f", 0,
       [](const BidiReply& r) {
         EXPECT_EQ(r.wr_count, 0);
         // For IQ and CR a count of 0xFF marks a key that never came. A key that came with NA is
         // different: it has a list with the one value 0xFF.
         EXPECT_EQ(r.iq_count, 0xFF);
         EXPECT_EQ(r.cr_count, 0xFF);
         EXPECT_EQ(r.pp_path, 0xFF);
         EXPECT_EQ(r.pp_sub, 0xFF);
         EXPECT_EQ(r.mi, -1);
       }},
      // Post-checks.
      {"no ST", "ER:00;\f", -1, [](const BidiReply&) {}},
      {"ST 0 without ER", "ST:00;\f", -1, [](const BidiReply& r) { EXPECT_EQ(r.iq_count, 0xFF); }},
      {"ST 1 without TP", "ST:01;\f", -1, [](const BidiReply&) {}},
      // Malformed fields: the parse fails, the fields before stay.
      {"no form feed", "ST:02;", -1, [](const BidiReply& r) { EXPECT_EQ(r.status, 2); }},
      {"field cut at the end", "ST:02;IQ:0A0B", -1, [](const BidiReply& r) { EXPECT_EQ(r.status, 2); }},
      {"ST cut", "ST:0", -1, [](const BidiReply&) {}},
      {"bad hexadecimal pair", "ST:02;IQ:0G;\f", -1, [](const BidiReply& r) { EXPECT_TRUE(r.iq.empty()); }},
      {"bad status", "ST:Z1;\f", -1, [](const BidiReply&) {}},
      {"PP too short", "ST:02;PP:01;\f", -1, [](const BidiReply&) {}},
      {"CD cut", "ST:02;CD:0103", -1, [](const BidiReply&) {}},
      {"CW without digits", "ST:02;AI:CW:;\f", -1, [](const BidiReply&) {}},
      {"empty body", "", -1, [](const BidiReply&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value the parser doesn't return in this table, so a result that was never stored can't
    // pass for 0 or -1.
    int rc = 99;
    const BidiReply r = Parse(c.body, &rc);
    EXPECT_EQ(rc, c.result);
    // Runs for failed parses too. A reply cut inside IQ returns -1 but must still show the status
    // read before it.
    c.check(r);
  }
}

TEST(BidiReplyTest, LongListsAreKeptWhole) {
  // 4000 digits make 2000 pairs. In CW the leading 01 is the code and isn't counted, so its 300
  // digits make 150 values.
  std::string iq(4000, '1');
  const BidiReply r = Parse("ST:02;IQ:" + iq + ";AI:CW:01" + std::string(300, '3') + ";\f");
  EXPECT_EQ(r.iq.size(), 2000u);
  EXPECT_EQ(r.cw.size(), 150u);
}

TEST(BidiReplyTest, BodyOfAReply) {
  size_t at = 0;
  const std::string ok = "@BDC ST\r\nST:00;ER:00;\f";
  ASSERT_TRUE(ReplyBody(ok.data(), ok.size(), &at));
  // The header takes bytes 0 to 6, the carriage return is byte 7 and the line feed byte 8, so the
  // body starts at byte 9. The line feed is optional, as the last case here shows.
  EXPECT_EQ(at, 9u);
  EXPECT_FALSE(ReplyBody("@BDC SX\r\n", 9, &at));
  EXPECT_FALSE(ReplyBody("@BDC ST no return", 17, &at));
  EXPECT_FALSE(ReplyBody("@BDC", 4, &at));
  // A reply that ends at its carriage return has an empty body.
  ASSERT_TRUE(ReplyBody("@BDC ST\r", 8, &at));
  // The offset equals the length, which is a valid empty body. It is the parser that turns it down
  // later, with -1.
  EXPECT_EQ(at, 8u);
}

TEST(BidiReplyTest, RecordFromTheReply) {
  struct Case {
    const char* what;
    std::string body;
    uint16_t ink_word;
    std::vector<std::pair<size_t, int32_t>> words;  // offset, value
  };
  // Code 5 together with ink word bit 0x4000 splits the values into two lists, the second one
  // starting at byte 72: four values go two and two, 24 go twelve and twelve. Without that bit the
  // same reply stays one list of four. The count at byte 4 is that of the first list, after the
  // cut to ten.
  const Case cases[] = {
      {"no values", "ST:02;\f", 0x0006, {{0, 0}, {4, 0}, {56, 0}, {60, 0}, {64, 0}, {68, 0}}},
      {"one list", "ST:02;AI:CW:02404142434445,MI:07;PP:0000;CD:00000000000000000009;\f", 0x0106,
       {{0, 1}, {4, 6}, {8, 0x40}, {28, 0x45}, {32, 0}, {48, 1}, {52, 9}, {56, 1}, {60, 1}, {64, 1}, {68, 7}, {72, 0}}},
      {"two lists", "ST:02;AI:CW:0532323333;\f", 0x4102,
       {{0, 1}, {4, 2}, {8, 0x32}, {12, 0x32}, {16, 0}, {72, 0x33}, {76, 0x33}, {80, 0}}},
      {"code 5 without the ink word bit: one list", "ST:02;AI:CW:0532323333;\f", 0x0102,
       {{4, 4}, {8, 0x32}, {20, 0x33}, {72, 0}}},
      // Twelve values, room for ten: cut at the record's room.
      {"more inks than the record holds", "ST:02;AI:CW:01" + std::string("0102030405060708090A0B0C") + ";\f", 0x010C,
       {{4, 10}, {8, 1}, {44, 10}, {48, 0}}},
      {"two lists of twelve", "ST:02;AI:CW:05" + std::string(48, '1') + ";\f", 0x410F,
       {{4, 10}, {44, 0x11}, {48, 0}, {72, 0x11}, {108, 0x11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight bytes more than the record needs, as a guard zone behind it.
    uint8_t rec[kConfigRecordSize + 8];
    // The fill isn't zero, so a word expected to be 0 shows that the builder wrote it and didn't
    // just leave it alone.
    std::memset(rec, 0xAB, sizeof(rec));
    BuildConfigRecord(Parse(c.body), c.ink_word, rec);
    for (const auto& w : c.words) EXPECT_EQ(devdata::GetI32(rec, w.first), w.second) << "byte " << w.first;
    // The second list runs up to the end of the record, its tenth word being at byte 108. An
    // eleventh value would land right in the guard bytes.
    for (size_t i = kConfigRecordSize; i < sizeof(rec); ++i) ASSERT_EQ(rec[i], 0xAB);
  }
}

TEST(BidiReplyTest, ConfigurationResult) {
  // Tray 1 (257) holds A4 (768) plain paper (1); tray 2 (258) letter
  // (2048) plain. PP 0101 is tray 1, 0102 tray 2.
  const std::string trays = "CD:00030001000800010000;";
  // A row's result is made of bits: 16 for a passed model check, 1 when the trays were looked at,
  // 2 for a source that doesn't fit, and 4 and 8 for paper and media that don't fit.
  struct Case {
    const char* what;
    std::string body;
    uint16_t ink_word;
    uint32_t type, flags;
    JobMedia job;
    int32_t result;
  };
  // The model check needs four things at once: ink word bit 0x1000, channel type 0x10000005,
  // channel flag 0x8000 clear, and RC:00 in the reply. The second to fourth rows each take one
  // away and get 0. For the tray rows, letter is in tray 2, so a job with the automatic source and
  // paper 1 fits even though the path names tray 1.
  const Case cases[] = {
      {"model check passed", "ST:02;RC:00;\f", 0x1000, 0x10000005, 4, {7, 9, 1, false}, 16},
      {"model check: channel flag 15", "ST:02;RC:00;\f", 0x1000, 0x10000005, 0x8004, {7, 9, 1, false}, 0},
      {"model check: other channel", "ST:02;RC:00;\f", 0x1000, 4, 4, {7, 9, 1, false}, 0},
      {"model check: no RC", "ST:02;\f", 0x1000, 0x10000005, 4, {7, 9, 1, false}, 0},
      {"trays not checked", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {2, 1, 275, false}, 0},
      {"no tray of the path", "ST:02;PP:0200;" + trays + "\f", 0, 4, 4, {1, 9, 1, true}, 1},
      {"tray 1 as asked", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {1, 9, 1, true}, 1},
      {"tray 1, job from tray 2 (two trays)", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {2, 9, 1, true}, 1},
      {"tray 1, job from manual feed", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {4, 9, 1, true}, 1 | 2},
      {"tray 1, other paper and media", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {1, 1, 275, true}, 1 | 4 | 8},
      {"tray 1, paper of no code", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {1, 256, 1, true}, 1},
      {"automatic source, tray 1 then 2, one matches", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {7, 1, 1, true}, 1},
      {"automatic source, neither matches", "ST:02;PP:0101;" + trays + "\f", 0, 4, 4, {7, 5, 1, true}, 1 | 4 | 8},
      {"automatic source, one tray", "ST:02;PP:0101;CD:0003000100000000FF00;\f", 0, 4, 4, {7, 1, 275, true},
       1 | 4 | 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConfigurationResult(Parse(c.body), c.ink_word, c.type, c.flags, c.job), c.result);
  }
}

TEST(BidiReplyTest, ChannelChoice) {
  struct Case {
    const char* what;
    std::vector<BidiChannelInfo> list;
    int chosen;
  };
  // A channel is usable when flag 4 is set; 3 isn't enough. Type 0x10000003 is taken ahead of an
  // earlier 0x10000001, which serves as the fallback. Type 0x10000004 isn't chosen even when it is
  // the one usable channel. The answer is an index into the list, or -1.
  const Case cases[] = {
      {"preferred type", {{0x10000004, 4}, {0x10000001, 4}, {0x10000003, 4}}, 2},
      {"first of the preferred", {{4, 4}, {0x10000005, 4}}, 0},
      {"preferred without the usable flag", {{0x10000005, 0}, {0x10000001, 4}}, 1},
      {"only 0x10000004", {{0x10000004, 4}}, -1},
      {"nothing usable", {{0x10000005, 3}, {7, 0}}, -1},
      {"empty", {}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseBidiChannel(c.list), c.chosen) << c.what;
}

class PrinterConfigQueryTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    root_.InstallModule("Hadrumel.so");
    // This value serves as the ink word. It has the model check bit 0x1000, and it lacks 0x4000,
    // so the ink values stay in one list.
    Reinstall([](modeldata::ModelDescription& m) { m.value6 = 0x1506; });
    block().device_data = dd_.get();
    printer_ = model_.printer;
    // The first channel is of the type that isn't chosen, so the query has to use the second,
    // which is also the type the model check asks for.
    hadrumel::SetChannels(printer_, {{0x10000004, 4}, {0x10000005, 4}});
    hadrumel::SetReply(printer_, "@BDC ST\r\nST:02;RC:00;AI:CW:02101112131415,MI:09;PP:0000;\f");
  }
  // Returns an empty result when the value can't be read, and otherwise shortens the buffer to the
  // size actually stored, so a test of the size also finds a record that was written too short.
  Bytes Cache() {
    Bytes cache(112, 0);
    DWORD size = 0;
    if (ReadPrinterData(printer_.c_str(), "OVCNF3Data", cache.data(), 112, &size) != ERROR_SUCCESS) return {};
    cache.resize(size);
    return cache;
  }
  std::string printer_;
};

TEST_F(PrinterConfigQueryTest, JobRecordAsksThePrinter) {
  JobRecord r;
  // No test code calls the query here: filling the job structure has to start it. The checks below
  // then follow the reply into the cache, the block and the job record.
  ASSERT_EQ(FillSetupStruct(block(), acc(), kStructJob, &r), 1);
  const Bytes cache = Cache();
  ASSERT_EQ(cache.size(), 112u);
  EXPECT_EQ(devdata::GetI32(cache.data(), 0), 1);
  // In CW:02101112131415 the 02 is the code, which leaves the six values 10 to 15.
  EXPECT_EQ(devdata::GetI32(cache.data(), 4), 6);
  EXPECT_EQ(devdata::GetI32(cache.data(), 8), 0x10);
  EXPECT_EQ(devdata::GetI32(cache.data(), 56), 1);
  EXPECT_EQ(devdata::GetI32(cache.data(), 68), 9);
  // Ink word 0x1506: the model check (0x1000) passed on channel 0x10000005.
  EXPECT_EQ(+block().config_result, 16);
  // The record reads the model value from the fresh cache (0x400).
  EXPECT_EQ(+r.config_value, 9);
  EXPECT_EQ(GetInt(27), 16);
}

TEST_F(PrinterConfigQueryTest, FailuresKeepTheCacheAndResult) {
  struct Case {
    const char* what;
    std::function<void()> setup;
  };
  // The rows break the query at one stage after another, from finding the channels to reading the
  // reply and finding its body. In the row with no usable channel, 0x10000004 still has its flag,
  // but that type isn't chosen.
  const Case cases[] = {
      {"no channels for the printer", [&] { hadrumel::RemovePrinter(printer_); }},
      {"channel list fails", [&] { hadrumel::SetFailure(printer_, 201, kBidiPort); }},
      {"listing fails", [&] { hadrumel::SetFailure(printer_, 204, kBidiTimeout); }},
      {"opening fails", [&] { hadrumel::SetFailure(printer_, 205, kBidiBusy); }},
      {"reading fails", [&] { hadrumel::SetFailure(printer_, 207, kBidiCommunication); }},
      {"no usable channel", [&] { hadrumel::SetChannels(printer_, {{0x10000004, 4}, {0x10000005, 0}}); }},
      {"listing answers no entry", [&] { hadrumel::SetShort(printer_, 204, 0); }},
      {"reply without header", [&] { hadrumel::SetReply(printer_, "@BDX ST\r\nST:02;\f"); }},
      {"reply without carriage return", [&] { hadrumel::SetReply(printer_, "@BDC ST ST:02;\f"); }},
      {"reply cut to its header", [&] { hadrumel::SetShort(printer_, 207, 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in every round, since the first row removes the printer and a later one changes its
    // channels.
    hadrumel::SetChannels(printer_, {{0x10000004, 4}, {0x10000005, 4}});
    hadrumel::SetReply(printer_, "@BDC ST\r\nST:02;RC:00;\f");
    for (int call : {201, 204, 205, 207}) {
      hadrumel::SetFailure(printer_, call, 0);
      // -1 lifts the limit on the answer's length. 0 wouldn't do, because it is a real limit that
      // one of the rows uses.
      hadrumel::SetShort(printer_, call, -1);
    }
    // A pattern that no reply here would produce, so a cache that was cleared or rebuilt differs
    // from it.
    const Bytes marker(112, 0x5C);
    ASSERT_EQ(WritePrinterData(printer_.c_str(), "OVCNF3Data", REG_BINARY, marker.data(), 112), ERROR_SUCCESS);
    block().config_result = 77;
    // Has to come after the defaults above, which would otherwise undo the fault before the query
    // runs.
    c.setup();
    EXPECT_EQ(QueryPrinterConfiguration(block(), acc()), 0);
    EXPECT_EQ(Cache(), marker);
    // A failed query must leave the earlier result in place; it may not be set to 0, which would
    // read as a result of its own.
    EXPECT_EQ(+block().config_result, 77);
  }
}

TEST_F(PrinterConfigQueryTest, ReplyCutShortStillBuildsTheRecord) {
  // A reply read short loses its form feed: the parse fails, the record is
  // built from what was read.
  hadrumel::SetReply(printer_, "@BDC ST\r\nST:02;AI:CW:02101112131415;\f");
  // The first 20 bytes end in the middle of the AI field, after "ST:02;AI:CW". The header is
  // complete, so there is a body to work with; with 6 bytes, as in the table above, there is none
  // and the query gives up.
  hadrumel::SetShort(printer_, 207, 20);
  EXPECT_EQ(QueryPrinterConfiguration(block(), acc()), 1);
  const Bytes cache = Cache();
  ASSERT_EQ(cache.size(), 112u);
  // The ink values were cut off, so the record has no list. It is still written at its full size,
  // and the query still returns 1.
  EXPECT_EQ(devdata::GetI32(cache.data(), 0), 0);
}

TEST_F(PrinterConfigQueryTest, LibraryMissing) {
  // The library may be stored under either name. The second deletion is tried when the first one
  // fails, and the test goes on if one of them succeeds.
  ASSERT_TRUE(DeleteFileA((std::string("C:\\WINDOWS\\SYSTEM32\\") + "Hadrumel.so").c_str()) ||
              DeleteFileA("C:\\WINDOWS\\SYSTEM32\\Hadrumel.dll"));
  block().config_result = 5;
  EXPECT_EQ(QueryPrinterConfiguration(block(), acc()), 0);
  EXPECT_EQ(+block().config_result, 5);
  // This test writes no marker beforehand, so an empty result means the failed query didn't create
  // the value.
  EXPECT_TRUE(Cache().empty());
  JobRecord r;
  // A printer that can't be asked doesn't stop the job record from being filled. The call succeeds
  // and the value that depends on the reply is -1.
  EXPECT_EQ(FillSetupStruct(block(), acc(), kStructJob, &r), 1);
  EXPECT_EQ(+r.config_value, -1);
}

}  // namespace
}  // namespace quillent::testing
