// Runs the configuration-reply fuzz entry point over hand-made replies, all
// their truncations and seeded random replies in the ordinary builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bidi_reply.h"

// Feeds replies to the fuzz entry point, declared by hand here, and checks the parser's answers
// directly as well. The entry returns 0 whatever the parse gave, so the two feeding tests can fail
// only through a crash or a sanitizer report. The table test is the one that compares results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The table test picks entries 0, 1, 5 and 6 by index, so add new replies at the end.
const std::string kReplies[] = {
    "@BDC ST\r\nST:00;ER:00;\f",
    "@BDC ST\r\nST:02;RC:00;WR:01,02;IQ:0A1B65;CR:NA05;PP:0101;CD:00030001000800010005;"
    "AI:CW:0532323333,MI:2A;CC:01;\f",
    "@BDC ST\r\nST:01;TP:03;AI:CW:01" + std::string(400, '7') + ";\f",
    "@BDC ST\r\nCD:NANAVLNANANAVLNANANAXX;\f",
    "@BDC ST\r",
    "@BDC ST\r\nAI:CW:0",
    "@BDC ST\r\nPP:0",
};

// The replies are read as what they are: a sound reply frames and parses
// with its fields, a broken one fails where it breaks.
TEST(BidiReplyFuzzCorpus, RepliesAreReadAsWhatTheyAre) {
  struct Case {
    const char* name;
    std::string reply;
    bool framed;
    int parsed;  // ParseBidiReply's answer on the body
  };
  const Case cases[] = {
      {"status 0 with its error", kReplies[0], true, 0},
      {"the seed of make fuzz", "@BDC ST\r\nST:02;RC:00;IQ:0A1B65;PP:0101;CD:00030001000800010005;AI:CW:0532323333,MI:2A;\f",
       true, 0},
      {"every key", kReplies[1], true, 0},
      {"an ink value cut short", kReplies[5], true, -1},
      {"a paper path cut short", kReplies[6], true, -1},
      {"no form feed", "@BDC ST\r\nST:00;ER:00;", true, -1},
      {"a value that is no hexadecimal pair", "@BDC ST\r\nST:0G;ER:00;\f", true, -1},
      {"status 0 without its error", "@BDC ST\r\nST:00;\f", true, -1},
      {"no status", "@BDC ST\r\nER:00;\f", true, -1},
      {"another frame", "@BDC SX\r\nST:00;ER:00;\f", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t body = 0;
    ASSERT_EQ(quillent::ReplyBody(c.reply.data(), c.reply.size(), &body), c.framed);
    // Without a frame there is no body offset to parse from, so the parsed column is not looked at
    // for such a case.
    if (!c.framed) continue;
    EXPECT_EQ(body, 9u) << "after \"@BDC ST\" and CR LF";
    quillent::BidiReply parsed;
    EXPECT_EQ(quillent::ParseBidiReply(c.reply.data() + body, c.reply.size() - body, &parsed), c.parsed);
  }
  // The seed's fields.
  const std::string seed = cases[1].reply;
  quillent::BidiReply r;
  ASSERT_EQ(quillent::ParseBidiReply(seed.data() + 9, seed.size() - 9, &r), 0);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.rc_seen);
  // The bytes 0A, 1B and 65 are 10, 27 and 101, and the last is held to 100.
  EXPECT_EQ(r.iq, (std::vector<uint8_t>{10, 27, 100})) << "0x65 is above 100";
  EXPECT_EQ(r.pp_path, 1);
  EXPECT_EQ(r.pp_sub, 1);
  EXPECT_EQ(r.mi, 0x2A);
  EXPECT_EQ(r.st, 1);
  EXPECT_EQ(r.ai, 1);
}

TEST(BidiReplyFuzzCorpus, RepliesAndTheirTruncations) {
  // The bound is inclusive, so both the empty string and the whole reply are fed: the 8-byte "@BDC
  // ST\r" gives 9 inputs.
  for (const std::string& r : kReplies)
    for (size_t cut = 0; cut <= r.size(); ++cut) Feed(r.substr(0, cut));
}

TEST(BidiReplyFuzzCorpus, SeededRandomReplies) {
  static const char kAlphabet[] = "0123456789ABCDEFNAVL:;,\f\r\nSTERWIQCPDMXO@B ";
  // A fixed seed and plain remainders give the same inputs on each run, so a failure can be
  // repeated.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 3000; ++i) {
    // Odd rounds start with a sound frame, so their random bytes are parsed as a body.
    std::string s = i % 2 ? "@BDC ST\r\n" : "";
    const size_t n = rng() % 200;
    // The "- 1" keeps the literal's closing zero out of the alphabet.
    for (size_t k = 0; k < n; ++k) s += kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
    Feed(s);
  }
}

}  // namespace
