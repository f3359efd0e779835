// The spool channel stand-in's bidirectional calls, loaded by name and
// bound by ordinal, answering from its store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bidi_store.h"
#include "platform/testing.h"

namespace {

constexpr char kPrinter[] = "Bidi Printer";

// The cast goes through void (*)() because compilers may warn about casting directly between
// unrelated function types. An ordinal the module does not export gives null, which the assertion
// at the end of SetUp catches.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

class BidiChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module has to be in the test's root before LoadLibraryA looks for it by name.
    root_.InstallModule("Hadrumel.so");
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    ASSERT_NE(module_, nullptr);
    open_list_ = Bind<OpenBidiChannelsProc>(module_, kOrdinalOpenBidiChannels);
    close_list_ = Bind<CloseBidiChannelsProc>(module_, kOrdinalCloseBidiChannels);
    version_ = Bind<GetBidiVersionProc>(module_, kOrdinalGetBidiVersion);
    list_ = Bind<ListBidiChannelsProc>(module_, kOrdinalListBidiChannels);
    open_ = Bind<OpenBidiChannelProc>(module_, kOrdinalOpenBidiChannel);
    close_ = Bind<CloseBidiChannelProc>(module_, kOrdinalCloseBidiChannel);
    read_ = Bind<ReadBidiReplyProc>(module_, kOrdinalReadBidiReply);
    // A fatal failure here keeps the test body from running, so no test calls a null pointer.
    ASSERT_TRUE(open_list_ && close_list_ && version_ && list_ && open_ && close_ && read_);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the module may not have been loaded.
    if (module_) FreeLibrary(module_);
  }

  // Built before SetUp and destroyed after TearDown, so the root outlasts the loaded module.
  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  OpenBidiChannelsProc open_list_ = nullptr;
  CloseBidiChannelsProc close_list_ = nullptr;
  GetBidiVersionProc version_ = nullptr;
  ListBidiChannelsProc list_ = nullptr;
  OpenBidiChannelProc open_ = nullptr;
  CloseBidiChannelProc close_ = nullptr;
  ReadBidiReplyProc read_ = nullptr;
};

TEST_F(BidiChannelTest, ListOpenAndRead) {
  const std::vector<BidiChannelInfo> channels = {{0x10000004, 4}, {0x10000005, 4}};
  ASSERT_EQ(hadrumel::SetChannels(kPrinter, channels), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetReply(kPrinter, "@BDC ST\r\nST:00;\f"), ERROR_SUCCESS);
  EXPECT_EQ(version_(), 1);
  HBIDILIST list = nullptr;
  // The list handle is needed by the calls that follow, so a failed open ends the test.
  ASSERT_EQ(open_list_(kPrinter, 0, &list), 0);
  DWORD size = 0;
  EXPECT_EQ(list_(list, 1, kPrinter, nullptr, &size), kBidiBufferSize);
  // Two records of 8 bytes each, a type and its flags.
  EXPECT_EQ(size, 16u);
  BidiChannelInfo got[2] = {};
  // With a buffer the result is the number of records, not bytes; size still holds the 16 from the
  // query before.
  EXPECT_EQ(list_(list, 1, kPrinter, got, &size), 2);
  EXPECT_EQ(got[1].type, 0x10000005u);
  EXPECT_EQ(got[1].flags, 4u);
  // Room for one record of the two: the call refuses the buffer and does not hand out a partial
  // list.
  DWORD small = 8;
  EXPECT_EQ(list_(list, 1, kPrinter, got, &small), kBidiBufferSize);
  // A type that SetChannels did not store cannot be opened.
  EXPECT_EQ(open_(list, 1, kPrinter, 0x12345678), kBidiChannelNotSupported);
  const int channel = open_(list, 1, kPrinter, 0x10000005);
  // The result is either a channel or an error code, and a usable channel is above 0.
  ASSERT_GT(channel, 0);
  DWORD length = 0;
  EXPECT_EQ(read_(list, channel, nullptr, &length), kBidiBufferSize);
  // "@BDC ST" and its line end are 9 bytes, "ST:00;" is 6 and the form feed 1, which makes 16.
  EXPECT_EQ(length, 16u);
  // One byte more than the reply, filled with 'x': it must still be there after the read, which
  // shows that no terminator is written behind the 16 bytes.
  std::string buf(length + 1, 'x');
  EXPECT_EQ(read_(list, channel, buf.data(), &length), 16);
  EXPECT_EQ(buf.substr(0, 16), "@BDC ST\r\nST:00;\f");
  EXPECT_EQ(buf[16], 'x');
  close_(list, channel);
  // The list is still open here, so the refusal comes from the closed channel alone.
  EXPECT_EQ(read_(list, channel, buf.data(), &length), kBidiHandle);
  close_list_(list);
}

TEST_F(BidiChannelTest, PrinterWithoutChannels) {
  // Starts as a non-null value, so the null below shows that the failed open cleared it.
  HBIDILIST list = reinterpret_cast<HBIDILIST>(1);
  EXPECT_EQ(open_list_("Nobody", 0, &list), kBidiPrinter);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(list_(nullptr, 1, "Nobody", nullptr, nullptr), kBidiHandle);
}

// A key whose channel list is empty lists no channel, into a buffer or not.
TEST_F(BidiChannelTest, AnEmptyChannelListListsNothing) {
  ASSERT_EQ(hadrumel::SetChannels(kPrinter, {}), ERROR_SUCCESS);
  HBIDILIST list = nullptr;
  ASSERT_EQ(open_list_(kPrinter, 0, &list), 0);
  // A value the call cannot have meant, so the 0 below is known to be written by it.
  DWORD size = 99;
  // A null buffer gets the size error even when 0 bytes are needed, so that code alone does not
  // mean there is a channel to fetch.
  EXPECT_EQ(list_(list, 1, kPrinter, nullptr, &size), kBidiBufferSize);
  EXPECT_EQ(size, 0u);
  BidiChannelInfo got[2] = {};
  size = sizeof got;
  EXPECT_EQ(list_(list, 1, kPrinter, got, &size), 0);
  EXPECT_EQ(open_(list, 1, kPrinter, 4), kBidiChannelNotSupported);
  close_list_(list);
}

// A stored failure that is not a negative code is no failure: each call
// answers as without it, never with a count larger than its buffer.
TEST_F(BidiChannelTest, StoredFailuresThatAreNotNegativeAreIgnored) {
  ASSERT_EQ(hadrumel::SetChannels(kPrinter, {{4, 4}}), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetReply(kPrinter, "ST:01;"), ERROR_SUCCESS);
  // The calls go by number: 201 opens the list, 204 lists the channels, 205 opens a channel and
  // 207 reads a reply.
  struct {
    int call, code;
  } cases[] = {{201, 1}, {204, 2102426895}, {205, 7}, {207, 2102426895}, {207, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.call << " " << c.code);
    ASSERT_EQ(hadrumel::SetFailure(kPrinter, c.call, c.code), ERROR_SUCCESS);
    HBIDILIST list = nullptr;
    ASSERT_EQ(open_list_(kPrinter, 0, &list), 0);
    BidiChannelInfo got[1] = {};
    DWORD size = sizeof got;
    EXPECT_EQ(list_(list, 1, kPrinter, got, &size), 1);
    const int channel = open_(list, 1, kPrinter, 4);
    // Were the 7 stored for call 205 passed on, it would look like a valid channel number.
    EXPECT_EQ(channel, 1);
    char reply[4] = {};
    DWORD length = sizeof reply;
    // The reply "ST:01;" has 6 bytes and the buffer 4. A read fills what fits and returns that
    // count, where the channel list refuses a short buffer.
    EXPECT_EQ(read_(list, channel, reply, &length), 4) << "the buffer's size, not the stored value";
    close_list_(list);
    // A code of 0 clears the failure, so the next case meets only its own.
    ASSERT_EQ(hadrumel::SetFailure(kPrinter, c.call, 0), ERROR_SUCCESS);
  }
}

TEST_F(BidiChannelTest, FailuresAndShortAnswers) {
  ASSERT_EQ(hadrumel::SetChannels(kPrinter, {{4, 4}, {0x10000003, 4}, {0x10000005, 0}}), ERROR_SUCCESS);
  ASSERT_EQ(hadrumel::SetReply(kPrinter, "@BDC ST\r\nST:01;TP:02;\f"), ERROR_SUCCESS);
  // One failing call per round, with the calls before it still expected to work where they are
  // checked.
  struct {
    int call, code;
  } failures[] = {{201, kBidiPort}, {204, kBidiTimeout}, {205, kBidiBusy}, {207, kBidiCommunication}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.call);
    ASSERT_EQ(hadrumel::SetFailure(kPrinter, f.call, f.code), ERROR_SUCCESS);
    HBIDILIST list = nullptr;
    const int opened = open_list_(kPrinter, 0, &list);
    // A failed open leaves no list to use or close, so the round ends here.
    if (f.call == 201) {
      EXPECT_EQ(opened, f.code);
    } else {
      ASSERT_EQ(opened, 0);
      DWORD size = 0;
      const int listed = list_(list, 1, kPrinter, nullptr, &size);
      if (f.call == 204) {
        EXPECT_EQ(listed, f.code);
      }
      // A failure of the listing does not end the round: a channel is opened by its type, without
      // the list having been read.
      const int channel = open_(list, 1, kPrinter, 4);
      if (f.call == 205) {
        EXPECT_EQ(channel, f.code);
      }
      DWORD length = 0;
      if (f.call == 207) {
        ASSERT_GT(channel, 0);
        // The stored failure comes before the size answer that a null buffer would otherwise get.
        EXPECT_EQ(read_(list, channel, nullptr, &length), f.code);
      }
      close_list_(list);
    }
    ASSERT_EQ(hadrumel::SetFailure(kPrinter, f.call, 0), ERROR_SUCCESS);
  }
  // Short answers: one channel of three, five bytes of the reply.
  ASSERT_EQ(hadrumel::SetShort(kPrinter, 204, 1), ERROR_SUCCESS);
  // These limits cut what a filled buffer receives; the size queries below still tell the full
  // amount.
  ASSERT_EQ(hadrumel::SetShort(kPrinter, 207, 5), ERROR_SUCCESS);
  HBIDILIST list = nullptr;
  ASSERT_EQ(open_list_(kPrinter, 0, &list), 0);
  DWORD size = 0;
  EXPECT_EQ(list_(list, 1, kPrinter, nullptr, &size), kBidiBufferSize);
  // Three records of 8 bytes, though the filling call hands out only one.
  EXPECT_EQ(size, 24u);
  BidiChannelInfo got[3] = {};
  EXPECT_EQ(list_(list, 1, kPrinter, got, &size), 1);
  const int channel = open_(list, 1, kPrinter, 4);
  DWORD length = 0;
  EXPECT_EQ(read_(list, channel, nullptr, &length), kBidiBufferSize);
  std::string buf(length + 1, 'x');
  // The buffer was sized for the whole reply, so the 5 comes from the stored limit and not from
  // lack of room.
  EXPECT_EQ(read_(list, channel, buf.data(), &length), 5);
  close_(list, channel);
  close_list_(list);
}

}  // namespace
