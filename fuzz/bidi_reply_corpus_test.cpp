// Runs the configuration-reply fuzz entry point over hand-made replies, all
// their truncations and seeded random replies in the ordinary builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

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

TEST(BidiReplyFuzzCorpus, RepliesAndTheirTruncations) {
  for (const std::string& r : kReplies)
    for (size_t cut = 0; cut <= r.size(); ++cut) Feed(r.substr(0, cut));
}

TEST(BidiReplyFuzzCorpus, SeededRandomReplies) {
  static const char kAlphabet[] = "0123456789ABCDEFNAVL:;,\f\r\nSTERWIQCPDMXO@B ";
  std::mt19937 rng(20261215);
  for (int i = 0; i < 3000; ++i) {
    std::string s = i % 2 ? "@BDC ST\r\n" : "";
    const size_t n = rng() % 200;
    for (size_t k = 0; k < n; ++k) s += kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
    Feed(s);
  }
}

}  // namespace
