// The file probe, the unbuffered stream and the buffered window.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffered_file_stream.h"
#include "file_probe.h"
#include "file_stream.h"
#include "files_temp.h"
#include "replay_exception.h"
#include "status.h"

namespace tessaril {
namespace {

using testing::TempFolder;
namespace rx = ReplayException;

// Takes ints so that character literals and numbers can be mixed in one list; each value is cut to
// its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The i / 251 term keeps data from repeating every 256 bytes. Without it, offsets 0 and 0x8000
// would hold the same value and a read from the wrong window could pass; with it they hold 0 and
// 130.
std::vector<uint8_t> Numbered(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return v;
}

struct ProbeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t expected;
};

TEST(FileProbe, TellsTheKindsApartByTheirFirstEightBytes) {
  // The 12-byte cases are a valid header or one with a single thing wrong. DO goes with first
  // version 0x0310 and OO with 0x0300, and swapping them gives kProbeUnknown. BM needs no
  // particular bytes after it, but the file must still have eight.
  const ProbeCase cases[] = {
      {"drawing commands", Bytes({'D', 'O', 12, 0, 0x10, 3, 0, 5, 0, 0, 0, 0}), kProbeDrawCommandFile},
      {"drawing commands, any use count and release flag", Bytes({'D', 'O', 12, 0, 0x10, 3, 0, 5, 1, 0, 7, 9}),
       kProbeDrawCommandFile},
      {"drawing commands, eight bytes only", Bytes({'D', 'O', 12, 0, 0x10, 3, 0, 5}), kProbeDrawCommandFile},
      {"drawing objects", Bytes({'O', 'O', 12, 0, 0, 3, 0, 5, 0, 0, 2, 0}), kProbeDrawObjectFile},
      {"bitmap", Bytes({'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}), kProbeBitmapFile},
      {"bitmap of eight bytes", Bytes({'B', 'M', 0, 0, 0, 0, 0, 0}), kProbeBitmapFile},
      {"DO with the object version", Bytes({'D', 'O', 12, 0, 0, 3, 0, 5, 0, 0, 0, 0}), kProbeUnknown},
      {"OO with the command version", Bytes({'O', 'O', 12, 0, 0x10, 3, 0, 5, 0, 0, 0, 0}), kProbeUnknown},
      {"header size 13", Bytes({'D', 'O', 13, 0, 0x10, 3, 0, 5, 0, 0, 0, 0}), kProbeUnknown},
      {"second version 0x0501", Bytes({'D', 'O', 12, 0, 0x10, 3, 1, 5, 0, 0, 0, 0}), kProbeUnknown},
      {"lower-case signature", Bytes({'d', 'o', 12, 0, 0x10, 3, 0, 5, 0, 0, 0, 0}), kProbeUnknown},
      {"seven bytes of BM", Bytes({'B', 'M', 0, 0, 0, 0, 0}), kProbeUnknown},
      {"seven bytes of DO", Bytes({'D', 'O', 12, 0, 0x10, 3, 0}), kProbeUnknown},
      {"empty", {}, kProbeUnknown},
      {"anything else", Bytes({'P', 'O', 12, 0, 0x10, 3, 0, 5}), kProbeUnknown},
  };
  TempFolder folder;
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileProbe(folder.Write("probe.bin", c.bytes).c_str()), c.expected);
  }
}

TEST(FileProbe, MissingFileAndNullPathThrowWithTheirStatus) {
  TempFolder folder;
  const std::string missing = folder.PathOf("missing.dcf");
  EXPECT_THROW(FileProbe(missing.c_str()), rx::InvalidHandle);
  // The status is checked right after each throw because the next failure on this thread replaces
  // it.
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidHandle);
  EXPECT_THROW(FileProbe(nullptr), rx::InvalidArg);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg);
}

TEST(FileStream, OperationsOnAClosedStreamThrowInvalidHandle) {
  FileStream s;
  uint8_t b[4];
  DWORD got = 0;
  uint64_t size = 0;
  EXPECT_THROW(s.Seek(0), rx::InvalidHandle);
  EXPECT_THROW(s.SeekEx(0, nullptr, FILE_CURRENT), rx::InvalidHandle);
  EXPECT_THROW(s.Read(b, 4, &got), rx::InvalidHandle);
  EXPECT_THROW(s.GetSize(&size), rx::InvalidHandle);
  EXPECT_THROW(s.Size(), rx::InvalidHandle);
  EXPECT_THROW(s.HeaderSize(), rx::InvalidHandle);
  s.Close();  // closing twice is harmless
  // A null path is reported as a bad argument, unlike the calls above, which fail for want of an
  // open handle.
  EXPECT_THROW(s.Open(nullptr, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), rx::InvalidArg);
}

TEST(FileStream, ReadsSeeksAndSizes) {
  TempFolder folder;
  const std::vector<uint8_t> data = Numbered(300);
  const std::string path = folder.Write("plain.bin", data);
  FileStream s;
  ASSERT_NE(s.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(s.Size(), 300u);
  EXPECT_EQ(s.Seek(290), 290u);
  uint8_t b[16] = {};
  DWORD got = 0;
  s.Read(b, sizeof b, &got);  // a short read at the end is not an error
  ASSERT_EQ(got, 10u);
  EXPECT_EQ(0, std::memcmp(b, &data[290], 10));
  // The short read stopped at 300, the end of the file, so 20 back from there is 280.
  EXPECT_EQ(s.SeekEx(-20, nullptr, FILE_CURRENT), 280u);
  // The position is 280 here, yet the result must come from bytes 2 and 3 of the file: 14 and 21,
  // giving 0x150E.
  EXPECT_EQ(s.HeaderSize(), static_cast<uint16_t>(data[2] | (data[3] << 8)));
}

TEST(FileStream, HeaderSizeOfAFileShorterThanFourBytesIsAReadError) {
  TempFolder folder;
  // Byte 2 is there but byte 3 is not, so the two-byte header size is incomplete.
  const std::string path = folder.Write("short.bin", Bytes({'D', 'O', 12}));
  FileStream s;
  s.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  EXPECT_THROW(s.HeaderSize(), rx::FileReadError);
}

// Keeps the file's contents in data_ beside the open stream, so that each ReadAt can be checked
// against Expected for the same position and count.
class BufferedStreamTest : public ::testing::Test {
 protected:
  void OpenOver(const std::vector<uint8_t>& data) {
    data_ = data;
    path_ = folder_.Write("buffered.bin", data);
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_NE(stream_.OpenForRead(path_.c_str()), INVALID_HANDLE_VALUE);
  }
  std::vector<uint8_t> ReadAt(DWORD position, DWORD count) {
    std::vector<uint8_t> out(count);
    stream_.Seek(position);
    // Starts at a value no test expects, so a Read that fails to set the count, even to zero at
    // the end of the file, is noticed.
    DWORD got = 0xDEAD;
    stream_.Read(out.data(), count, &got);
    out.resize(got);
    return out;
  }
  std::vector<uint8_t> Expected(size_t position, size_t count) const {
    // Must come before the subtraction below, which is unsigned and would wrap for a position past
    // the end.
    if (position >= data_.size()) return {};
    const size_t n = std::min(count, data_.size() - position);
    return std::vector<uint8_t>(data_.begin() + position, data_.begin() + position + n);
  }

  // Declared before stream_, so stream_ is destroyed first, while the folder object still exists.
  TempFolder folder_;
  std::string path_;
  std::vector<uint8_t> data_;
  ReadOnlyFileStream stream_;
};

TEST_F(BufferedStreamTest, WindowIsTheFileUpTo32KiB) {
  // Covers an empty file, one smaller than the window, one that fills it exactly and one that is
  // larger.
  for (size_t size : {size_t{0}, size_t{10}, size_t{0x8000}, size_t{100000}}) {
    SCOPED_TRACE(size);
    // One stream serves all the rounds, so it is closed before it is opened again; in the first
    // round it has not been opened yet.
    stream_.Close();
    OpenOver(Numbered(size));
    EXPECT_EQ(stream_.file_size(), size);
    EXPECT_EQ(stream_.window_size(), std::min<size_t>(size, 0x8000));
    EXPECT_EQ(stream_.window_start(), 0u);
    // An empty file leaves no bytes to compare, and memcmp must not be given a null pointer even
    // for a length of zero.
    if (size) {
      EXPECT_EQ(0, std::memcmp(stream_.window(), data_.data(), stream_.window_size()));
    }
  }
}

TEST_F(BufferedStreamTest, ReadThatLeavesTheWindowRefillsAtTheReadPosition) {
  OpenOver(Numbered(100000));
  // The read ends at 0x8010, past the first window's end at 0x8000. The new window starts at the
  // read position itself, not at a multiple of 32 KiB, and so reaches to 0xFFF0.
  EXPECT_EQ(ReadAt(0x7FF0, 0x20), Expected(0x7FF0, 0x20));
  EXPECT_EQ(stream_.window_start(), 0x7FF0u);
  EXPECT_EQ(stream_.position(), 0x8010u);
  // Inside the new window: served from memory, the window stays.
  EXPECT_EQ(ReadAt(0x9000, 100), Expected(0x9000, 100));
  EXPECT_EQ(stream_.window_start(), 0x7FF0u);
  // Behind the window start: refilled there.
  EXPECT_EQ(ReadAt(0x100, 8), Expected(0x100, 8));
  EXPECT_EQ(stream_.window_start(), 0x100u);
}

TEST_F(BufferedStreamTest, ReadAtTheEndGivesNothingAndDoesNotThrow) {
  OpenOver(Numbered(10));
  EXPECT_TRUE(ReadAt(10, 2).empty());
  EXPECT_TRUE(ReadAt(500, 2).empty());  // seeking past the end is allowed
  // Only two bytes are left at 8, so a request for four gives two. This also shows that the stream
  // still works after the reads past the end.
  EXPECT_EQ(ReadAt(8, 4), Expected(8, 4));
}

TEST_F(BufferedStreamTest, LargeReadBypassesTheWindow) {
  OpenOver(Numbered(100000));
  const std::vector<uint8_t> before(stream_.window(), stream_.window() + stream_.window_size());
  // One byte more than the window can hold. The data goes straight to the caller, and the window
  // keeps both its start and its contents.
  EXPECT_EQ(ReadAt(1000, 0x8001), Expected(1000, 0x8001));
  EXPECT_EQ(stream_.position(), 1000u + 0x8001u);
  EXPECT_EQ(stream_.window_start(), 0u);
  EXPECT_EQ(0, std::memcmp(stream_.window(), before.data(), before.size()));
  // A small read after it still comes from the right place.
  EXPECT_EQ(ReadAt(50000, 16), Expected(50000, 16));
  // The requested size exceeds the window, but only 10 bytes remain, so the count must come back
  // as 10.
  EXPECT_EQ(ReadAt(99990, 0x9000), Expected(99990, 0x9000));
}

TEST_F(BufferedStreamTest, RandomReadsMatchTheFile) {
  OpenOver(Numbered(70001));
  // A fixed seed gives the same sequence on each run, so a failure can be repeated from the trace.
  const unsigned seed = 20261215;
  std::mt19937 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    // Positions run up to 71999 in a file of 70001 bytes, so some reads start past the end.
    const DWORD position = rng() % 72000;
    // Each tenth read may ask for up to 0x8FFF bytes, enough to bypass the 0x8000-byte window; the
    // others stay below 300. Mixing them checks that one kind of read does not upset the next.
    const DWORD count = (i % 10 == 0) ? rng() % 0x9000 : rng() % 300;
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " iteration " << i << " at " << position << " count "
                                      << count);
    ASSERT_EQ(ReadAt(position, count), Expected(position, count));
  }
}

TEST_F(BufferedStreamTest, SeekOnlyFromTheStart) {
  OpenOver(Numbered(64));
  LONG high = 1;
  EXPECT_THROW(stream_.SeekEx(0, nullptr, FILE_CURRENT), rx::OutOfRange);
  EXPECT_THROW(stream_.SeekEx(0, nullptr, FILE_END), rx::OutOfRange);
  // The origin is allowed here; the nonzero high half of the offset is what gets refused. With
  // high set to 0 the same kind of call succeeds below.
  EXPECT_THROW(stream_.SeekEx(0, &high, FILE_BEGIN), rx::OutOfRange);
  high = 0;
  EXPECT_EQ(stream_.SeekEx(12, &high, FILE_BEGIN), 12u);
  EXPECT_EQ(stream_.position(), 12u);
}

TEST_F(BufferedStreamTest, HeaderSizeComesFromTheWindow) {
  OpenOver(Bytes({'D', 'O', 12, 0, 0x10, 3, 0, 5, 0, 0, 0, 0}));
  EXPECT_EQ(stream_.HeaderSize(), 12);
}

TEST_F(BufferedStreamTest, FailedOpenLeavesTheStreamClosed) {
  const std::string missing = folder_.PathOf("missing.bin");
  EXPECT_THROW(stream_.OpenForRead(missing.c_str()), rx::InvalidHandle);
  EXPECT_FALSE(stream_.IsOpen());
  EXPECT_EQ(stream_.window_size(), 0u);
  uint8_t b[2];
  DWORD got = 0;
  // After the failed open, Read throws the same exception as on a stream that was never opened.
  EXPECT_THROW(stream_.Read(b, 2, &got), rx::InvalidHandle);
}

TEST_F(BufferedStreamTest, CloseForgetsTheWindow) {
  OpenOver(Numbered(100));
  // Moves off zero first, so that the position check below proves that Close resets it.
  stream_.Seek(40);
  stream_.Close();
  EXPECT_FALSE(stream_.IsOpen());
  EXPECT_EQ(stream_.file_size(), 0u);
  EXPECT_EQ(stream_.position(), 0u);
  EXPECT_EQ(stream_.window_size(), 0u);
  EXPECT_EQ(stream_.window(), nullptr);
}

}  // namespace
}  // namespace tessaril

// System calls that fail: each becomes the stream's own exception and a
// failed open leaves the stream closed.
#ifndef _WIN32
#include "platform/testing.h"

namespace tessaril {
namespace {

namespace pt = platform::testing;

// The file is larger than one 32 KiB window, so a test can choose between reads served from memory
// and reads that need system calls.
class FailingCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = folder_.Write("calls.bin", Numbered(100000)); }
  // Removes a failure that a test set up but did not use, so that it cannot hit a call in the next
  // test.
  void TearDown() override { pt::ClearFailures(); }
  TempFolder folder_;
  std::string path_;
};

TEST_F(FailingCallsTest, OpenThatCannotCreateTheHandle) {
  pt::FailCall("CreateFileA", ERROR_ACCESS_DENIED);
  ReadOnlyFileStream s;
  EXPECT_THROW(s.OpenForRead(path_.c_str()), rx::InvalidHandle);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidHandle);
  EXPECT_FALSE(s.IsOpen());
}

TEST_F(FailingCallsTest, FirstWindowThatCannotBeRead) {
  // OpenForRead already fills the first window, so the failing ReadFile surfaces there, as a read
  // error and not an invalid handle. The failure is used up by that one call, which lets the
  // second open succeed.
  pt::FailCall("ReadFile", ERROR_LOCK_VIOLATION);
  ReadOnlyFileStream s;
  EXPECT_THROW(s.OpenForRead(path_.c_str()), rx::FileReadError);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.window_size(), 0u);
  // The same stream opens once the file can be read again.
  EXPECT_NE(s.OpenForRead(path_.c_str()), INVALID_HANDLE_VALUE);
}

TEST_F(FailingCallsTest, RefillAndBypassFailures) {
  ReadOnlyFileStream s;
  s.OpenForRead(path_.c_str());
  std::vector<uint8_t> b(0x9000);
  DWORD got = 0;
  // Lies outside the first window, which ends at 32768, so the next small read has to refill and
  // reach the system calls.
  s.Seek(50000);
  pt::FailCall("SetFilePointer", ERROR_NEGATIVE_SEEK);
  EXPECT_THROW(s.Read(b.data(), 16, &got), rx::FileSeekError);
  // Repeats the read without a new Seek. It must try to refill again: had the failed attempt
  // marked the window as loaded, no ReadFile would be made and nothing would be thrown.
  pt::FailCall("ReadFile", ERROR_LOCK_VIOLATION);
  EXPECT_THROW(s.Read(b.data(), 16, &got), rx::FileReadError);
  pt::FailCall("ReadFile", ERROR_LOCK_VIOLATION);
  // 0x9000 bytes exceed the window, so this failure comes from the direct read into the caller's
  // buffer and not from a refill.
  EXPECT_THROW(s.Read(b.data(), 0x9000, &got), rx::FileReadError);
  // Nothing stale is handed out afterwards.
  s.Seek(50000);
  s.Read(b.data(), 16, &got);
  ASSERT_EQ(got, 16u);
  EXPECT_EQ(0, std::memcmp(b.data(), Numbered(100000).data() + 50000, 16));
}

TEST_F(FailingCallsTest, UnbufferedSeekAndRead) {
  FileStream s;
  s.Open(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  pt::FailCall("SetFilePointer", ERROR_NEGATIVE_SEEK);
  // Without a window the pointer is moved at once, so Seek itself throws; in the buffered test
  // above the same failure appears in Read.
  EXPECT_THROW(s.Seek(10), rx::FileSeekError);
  uint8_t b[4];
  DWORD got = 0;
  pt::FailCall("ReadFile", ERROR_LOCK_VIOLATION);
  EXPECT_THROW(s.Read(b, 4, &got), rx::FileReadError);
}

TEST_F(FailingCallsTest, ProbeSharesWithAWriterOfTheFile) {
  // The front end may still hold a drawing-object file open for writing
  // while the job is created.
  const std::string objects = folder_.Write("objects.dof", Bytes({'O', 'O', 12, 0, 0, 3, 0, 5, 0, 0, 1, 0}));
  // By CreateFile's sharing rules both sides must agree: the writer lets others read, and the
  // probe's own open must allow sharing for writing, or it would fail while this handle is open.
  HANDLE writer = CreateFileA(objects.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileProbe(objects.c_str()), kProbeDrawObjectFile);
  CloseHandle(writer);
}

}  // namespace
}  // namespace tessaril
#endif
