// The status-monitor link stand-in as the spool manager calls it, with the
// test playing the monitor's side through the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_store.h"
#include "lumbrade.h"
#include "platform/testing.h"

namespace {

constexpr char kPrinter[] = "ORVIK Test";

// Finds an export by its ordinal: MAKEINTRESOURCEA passes the number where GetProcAddress expects
// a name. The extra cast through void (*)() avoids compiler warnings about unrelated function
// types. A missing export stays null, which SetUp checks for.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

// Lays out each word low byte first whatever the host's byte order, so Le32({1, 4}) gives 1, 0, 0,
// 0, 4, 0, 0, 0.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

class LumbradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    root_.InstallModule("Lumbrade.dll");
#else
    root_.InstallModule("Lumbrade.so");
#endif
    module_ = LoadLibraryA(kMonitorLinkLibrary);
    ASSERT_NE(module_, nullptr);
    namespace o = lumbrade_ordinal;
    open_ = Bind<MonitorOpenProc>(module_, o::kOpen);
    close_ = Bind<MonitorCloseProc>(module_, o::kClose);
    connect_ = Bind<MonitorConnectProc>(module_, o::kConnect);
    disconnect_ = Bind<MonitorDisconnectProc>(module_, o::kDisconnect);
    connected_ = Bind<MonitorIsConnectedProc>(module_, o::kIsConnected);
    version_ = Bind<MonitorVersionProc>(module_, o::kVersion);
    set_ = Bind<MonitorSetItemProc>(module_, o::kSetItem);
    publish_ = Bind<MonitorPublishItemProc>(module_, o::kPublishItem);
    get_ = Bind<MonitorGetItemProc>(module_, o::kGetItem);
    // A fatal failure here keeps the test body from running, so no test calls through a null
    // pointer.
    ASSERT_TRUE(open_ && close_ && connect_ && disconnect_ && connected_ && version_ && set_ && publish_ && get_);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Reads the job's store directly, not through the library's exports. A failed read is only an
  // EXPECT because ASSERT macros can't be used in a function that returns a value.
  lumbrade::Store StoreOf(DWORD job) {
    lumbrade::Store s;
    EXPECT_TRUE(lumbrade::ReadStore(lumbrade::StorePath(kPrinter, job), &s));
    return s;
  }
  // Queues one 32-bit message in the job's store. A failed ASSERT leaves this helper only; the
  // calling test runs on.
  void MonitorSends(DWORD job, uint32_t code, uint32_t value) {
    ASSERT_TRUE(lumbrade::ChangeStore(lumbrade::StorePath(kPrinter, job), [&](lumbrade::Store& s) {
      lumbrade::AddMessage(&s, code, Le32({value}));
      return true;
    }));
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  MonitorOpenProc open_ = nullptr;
  MonitorCloseProc close_ = nullptr;
  MonitorConnectProc connect_ = nullptr;
  MonitorDisconnectProc disconnect_ = nullptr;
  MonitorIsConnectedProc connected_ = nullptr;
  MonitorVersionProc version_ = nullptr;
  MonitorSetItemProc set_ = nullptr;
  MonitorPublishItemProc publish_ = nullptr;
  MonitorGetItemProc get_ = nullptr;
};

TEST_F(LumbradeTest, ItemsReachTheJobsStoreWithTheirSizesAndCounts) {
  HMONITORLINK monitor = open_(kPrinter, "LPT1:", 1, 0);
  ASSERT_NE(monitor, nullptr);
  const DWORD job = 7;
  HMONITORJOB connection = connect_(monitor, 1, &job);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connected_(monitor, connection));
  EXPECT_EQ(version_(), 1u);

  // Each code carries its own size: a text, a SYSTEMTIME, three 16-bit
  // values, one or two 32-bit values.
  const char name[] = "Report 1";
  const SYSTEMTIME start{2026, 12, 2, 15, 9, 30, 5, 250};
  const uint16_t paper[3] = {9, 0x102, 7};
  const uint32_t pages[2] = {1, 4};
  const uint32_t state = 0x11;
  EXPECT_TRUE(set_(monitor, connection, 1, name));
  EXPECT_TRUE(set_(monitor, connection, 2, &start));
  EXPECT_TRUE(set_(monitor, connection, 21, paper));
  EXPECT_TRUE(set_(monitor, connection, 102, pages));
  EXPECT_TRUE(set_(monitor, connection, 101, &state));
  // Setting the same code again adds no second item: it raises the item's count of sets to 2.
  EXPECT_TRUE(set_(monitor, connection, 101, &state));
  EXPECT_TRUE(publish_(monitor, connection, 102, 1));
  // A code the link does not carry, and publishing what was never set.
  EXPECT_FALSE(set_(monitor, connection, 55, &state));
  EXPECT_FALSE(publish_(monitor, connection, 104, 1));

  const lumbrade::Store s = StoreOf(job);
  EXPECT_TRUE(s.open);
  // Six accepted sets over five codes (101 twice) give five items; the refused 55 and 104 add
  // none.
  ASSERT_EQ(s.items.size(), 5u);
  EXPECT_EQ(lumbrade::FindItem(s, 1)->value, std::vector<uint8_t>(name, name + sizeof(name)));
  // Eight 16-bit fields, low byte first, in SYSTEMTIME's order with the weekday before the day:
  // 2026 is 0x07EA, stored as EA 07.
  EXPECT_EQ(lumbrade::FindItem(s, 2)->value,
            (std::vector<uint8_t>{0xEA, 0x07, 12, 0, 2, 0, 15, 0, 9, 0, 30, 0, 5, 0, 250, 0}));
  EXPECT_EQ(lumbrade::FindItem(s, 21)->value, (std::vector<uint8_t>{9, 0, 2, 1, 7, 0}));
  EXPECT_EQ(lumbrade::FindItem(s, 102)->value, Le32({1, 4}));
  EXPECT_EQ(lumbrade::FindItem(s, 102)->publishes, 1u);
  EXPECT_EQ(lumbrade::FindItem(s, 101)->sets, 2u);
  EXPECT_EQ(lumbrade::FindItem(s, 101)->publishes, 0u);
  EXPECT_TRUE(close_(monitor));
}

TEST_F(LumbradeTest, LongDocumentNameIsCutAndStaysTerminated) {
  HMONITORLINK monitor = open_(kPrinter, "LPT1:", 1, 0);
  const DWORD job = 3;
  HMONITORJOB connection = connect_(monitor, 1, &job);
  const std::string name(5000, 'n');
  EXPECT_TRUE(set_(monitor, connection, 1, name.c_str()));
  // The temporary store lives only until the end of this statement, so the value is copied out of
  // it.
  const std::vector<uint8_t> value = lumbrade::FindItem(StoreOf(job), 1)->value;
  // The 5000 characters don't fit, so the value fills the limit exactly and its last byte goes to
  // the terminator, leaving kMaxValueBytes - 1 characters.
  ASSERT_EQ(value.size(), lumbrade::kMaxValueBytes);
  EXPECT_EQ(value.back(), 0);
  EXPECT_EQ(value[0], 'n');
  close_(monitor);
}

TEST_F(LumbradeTest, WhatTheMonitorSendsIsDeliveredOnceOldestFirst) {
  HMONITORLINK monitor = open_(kPrinter, "LPT1:", 1, 0);
  const DWORD job = 12;
  HMONITORJOB connection = connect_(monitor, 1, &job);
  MonitorSends(job, 201, 1);
  // A message of another code between the two 201s shows that reading one code doesn't disturb the
  // other.
  MonitorSends(job, 203, 6);
  MonitorSends(job, 201, 2);

  uint32_t value = 0;
  DWORD delivered = 99;
  ASSERT_TRUE(get_(monitor, connection, 201, &value, 4, &delivered));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(delivered, 4u);
  ASSERT_TRUE(get_(monitor, connection, 201, &value, 4, &delivered));
  EXPECT_EQ(value, 2u);
  // Both 201 messages are used up; the 203 still waiting isn't handed out in their place, and the
  // delivered count goes back to 0.
  EXPECT_FALSE(get_(monitor, connection, 201, &value, 4, &delivered));
  EXPECT_EQ(delivered, 0u);
  ASSERT_TRUE(get_(monitor, connection, 203, &value, 4, &delivered));
  EXPECT_EQ(value, 6u);
  // Codes the monitor never sends are refused.
  EXPECT_FALSE(get_(monitor, connection, 102, &value, 4, &delivered));
  close_(monitor);
}

TEST_F(LumbradeTest, HandlesAreCheckedAmongTheOpenOnes) {
  HMONITORLINK monitor = open_(kPrinter, "LPT1:", 1, 0);
  const DWORD job = 5, zero = 0;
  // A connection needs a job number: a zero job and a null pointer are both refused, as is an
  // empty printer name in open_.
  EXPECT_EQ(connect_(monitor, 1, &zero), nullptr);
  EXPECT_EQ(connect_(monitor, 1, nullptr), nullptr);
  EXPECT_EQ(open_("", "LPT1:", 1, 0), nullptr);
  HMONITORJOB connection = connect_(monitor, 1, &job);
  ASSERT_NE(connection, nullptr);
  const std::string path = lumbrade::StorePath(kPrinter, job);
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);

  // Disconnecting ends the job's store; the connection is gone for good.
  EXPECT_TRUE(disconnect_(monitor, connection));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  const uint32_t state = 1;
  EXPECT_FALSE(connected_(monitor, connection));
  EXPECT_FALSE(set_(monitor, connection, 101, &state));
  EXPECT_FALSE(disconnect_(monitor, connection));

  // Closing the monitor ends the connections it still has.
  HMONITORJOB second = connect_(monitor, 1, &job);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(close_(monitor));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(close_(monitor));
  EXPECT_FALSE(set_(monitor, second, 101, &state));
  // An address that open_ never returned is refused the same way as a closed handle.
  int not_a_handle = 0;
  EXPECT_FALSE(close_(&not_a_handle));
}

TEST(LinkStoreTest, TextFormReadsBackAndBadLinesArePassedOver) {
  lumbrade::Store s;
  s.open = false;
  ASSERT_TRUE(lumbrade::SetItem(&s, 1, {'a', 0}));
  ASSERT_TRUE(lumbrade::SetItem(&s, 104, {}));
  ASSERT_TRUE(lumbrade::PublishItem(&s, 1));
  lumbrade::AddMessage(&s, 201, Le32({3}));
  lumbrade::Store back;
  ASSERT_TRUE(lumbrade::ParseStore(lumbrade::FormatStore(s), &back));
  EXPECT_EQ(back, s);
  // An item line holds the code, the sets, the publishes and the value in hex: 'a' and its zero
  // become 6100. An empty value is written as a dash.
  EXPECT_EQ(lumbrade::FormatStore(s),
            "LUMBRADE 1\nstate closed\nitem 1 1 1 6100\nitem 104 1 0 -\nmessage 201 03000000\n");

  // Odd hex, upper-case hex, a count past 32 bits, an unknown record, a
  // repeated item: each line is passed over, the rest reads.
  ASSERT_TRUE(lumbrade::ParseStore("LUMBRADE 1\r\nitem 1 1 0 abc\nitem 2 1 0 AB\nitem 3 4294967296 0 00\n"
                                   "what 1\nitem 4 1 0 01\nitem 4 9 9 02\nstate open\n",
                                   &back));
  // Only item 4 is left, with its first line's value and counts. The items 1 and 104 that back
  // held from the first parse are gone too, so parsing replaces what the target held.
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0], (lumbrade::Item{4, {1}, 1, 0}));
  // A header with another number, or no header at all, fails the whole parse, unlike a bad line
  // below it.
  EXPECT_FALSE(lumbrade::ParseStore("LUMBRADE 2\n", &back));
  EXPECT_FALSE(lumbrade::ParseStore("", &back));
}

TEST(LinkStoreTest, MessagesKeepTheNewestWhenFull) {
  lumbrade::Store s;
  // Three messages more than fit push out the oldest ones, 0, 1 and 2, so the first one taken is
  // 3.
  for (uint32_t i = 0; i < lumbrade::kMaxMessages + 3; ++i) lumbrade::AddMessage(&s, 201, Le32({i}));
  ASSERT_EQ(s.messages.size(), lumbrade::kMaxMessages);
  std::vector<uint8_t> v;
  ASSERT_TRUE(lumbrade::TakeMessage(&s, 201, &v));
  EXPECT_EQ(v, Le32({3}));
  EXPECT_FALSE(lumbrade::TakeMessage(&s, 203, &v));
}

}  // namespace
