// Files as Win32 documents them: dispositions, share modes, the file
// pointer, attributes, byte-range locks (also across processes), and the
// folder and temporary-name calls.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/testing.h"
#include "platform/win32.h"
#include "test_folder.h"
#include "wine_quirks.h"

namespace {

constexpr DWORD kRead = GENERIC_READ;
constexpr DWORD kWrite = GENERIC_WRITE;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
// FILE_SHARE_DELETE is left out on purpose: the tests that expect a deletion or move to be refused
// depend on it.
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

class FileTest : public TestFolderFixture {
 protected:
  // A failure armed by a test but not used up would otherwise hit a call in a later test.
  void TearDown() override { platform::testing::ClearFailures(); }

  static HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
  }

  // Creates `name` holding `text`.
  static void Make(const char* name, const std::string& text) {
    // CREATE_ALWAYS discards what an earlier step left under the name. With share mode 0 this
    // fails while another handle has the file open for reading or writing. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    HANDLE h = Open(name, kWrite, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
    CloseHandle(h);
  }

  // Reads through a handle of its own, so other handles' pointers do not move. It shares reading
  // and writing but not deleting, and can therefore look at a file that a sharing writer still has
  // open.
  static std::string Contents(const char* name) {
    HANDLE h = Open(name, kRead, kShareRW, OPEN_EXISTING);
    // The marker stands for every failed open, a sharing violation as well as a file that is not
    // there.
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[512];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
  }

  // A move by zero from the current place changes nothing and returns the low 32 bits of the
  // position.
  static DWORD Position(HANDLE h) { return SetFilePointer(h, 0, nullptr, FILE_CURRENT); }
};

// Runs each disposition against a missing and an existing file. CREATE_ALWAYS and OPEN_ALWAYS both
// succeed on an existing file and both report ERROR_ALREADY_EXISTS; only the size afterwards, 0
// against 5, tells them apart.
TEST_F(FileTest, CreationDispositions) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;       // last error after the call
    DWORD size_after;  // of the file, when it opens
  };
  // Existing files hold "hello" (5 bytes).
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 0},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
  };
  const char* name = P("disposition.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE("disposition " + std::to_string(c.disposition) + (c.exists ? ", file exists" : ", no file"));
    // Starts the row from a known state whatever the row before left; the result does not matter,
    // as the file may not exist.
    DeleteFileA(name);
    if (c.exists) Make(name, "hello");
    // Rows that expect ERROR_SUCCESS need the call itself to reset the last error. This value
    // would still be there if it did not.
    SetLastError(0xDEAD);
    HANDLE h = Open(name, kReadWrite, 0, c.disposition);
    EXPECT_EQ(GetLastError(), c.error);
    if (!c.opens) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), c.size_after);
    CloseHandle(h);
  }
  SetLastError(0);
  // 0 is none of the five dispositions, so the call is refused for its argument and not for the
  // state of the file.
  EXPECT_EQ(Open(name, kRead, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A file a handle makes is that handle's from the moment it has its name:
// another thread opening it as soon as it appears never makes the making
// fail, whatever the share modes (the other open fails instead, or comes
// after). Also the making of a file whose name is taken meanwhile.
TEST_F(FileTest, AFileBeingMadeIsNeverSharedBeforeItsHandleHasIt) {
#ifdef _WIN32
  // There a file deleted while another handle has it keeps its name until
  // that handle is closed, so that the loop could not make it again at once.
  GTEST_SKIP() << "Win32's own files";
#endif
  const char* name = P("made.txt");
  std::atomic<bool> done{false};
  std::atomic<int> found{0};
  // The reader shares everything, deleting included, so it gets in nobody's way by its share mode.
  // Its read access would still clash with a maker that does not share reading, which is how a gap
  // between the name and its share mode would show up as a failed making.
  std::thread reader([&] {
    while (!done.load()) {
      HANDLE h = Open(name, kRead, kShareRW | FILE_SHARE_DELETE, OPEN_EXISTING);
      if (h != INVALID_HANDLE_VALUE) {
        found.fetch_add(1);
        CloseHandle(h);
      }
    }
  });
  struct Way {
    DWORD disposition;
    DWORD share;
  };
  // None of these shares reading, so the reader is refused as long as the handle is open. The
  // rounds take them in turn, 1000 each.
  const Way ways[] = {{CREATE_NEW, 0}, {CREATE_ALWAYS, 0}, {OPEN_ALWAYS, FILE_SHARE_WRITE}};
  int failures = 0;
  DWORD last_error = 0;
  for (int round = 0; round < 3000; ++round) {
    const Way& w = ways[round % 3];
    HANDLE h = Open(name, kWrite, w.share, w.disposition);
    if (h == INVALID_HANDLE_VALUE) {
      // The error is kept at once, before the later calls in this round can replace it.
      ++failures, last_error = GetLastError();
    } else {
      // The handle has the access it asked for, no more.
      char c = 0;
      DWORD got = 0;
      EXPECT_FALSE(ReadFile(h, &c, 1, &got, nullptr));
      CloseHandle(h);
    }
    // A reader may hold it for a moment: it shares deleting.
    EXPECT_TRUE(DeleteFileA(name)) << GetLastError();
  }
  // The reader loops until it sees this flag, so it must be set before the join, which would
  // otherwise wait for ever.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0) << "last error " << last_error;
  // The count is recorded and not checked, because whether the reader ever meets the file depends
  // on timing.
  RecordProperty("found by the other thread", found.load());
}

// ERROR_FILE_NOT_FOUND means that only the last part of the path is missing, ERROR_PATH_NOT_FOUND
// that a folder on the way is. Opening and asking for attributes must agree on this.
TEST_F(FileTest, NotFoundTellsFileFromPath) {
  struct Case {
    const char* name;
    DWORD error;
  };
  ASSERT_TRUE(CreateDirectoryA(P("Folder"), nullptr));
  const Case cases[] = {
      {P("Folder\\missing.txt"), ERROR_FILE_NOT_FOUND},
      {P("NoFolder\\missing.txt"), ERROR_PATH_NOT_FOUND},
      {P("NoFolder\\Deeper\\missing.txt"), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(Open(c.name, kRead, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(c.name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  // CREATE_ALWAYS makes a file but not the folders above it.
  EXPECT_EQ(Open(P("NoFolder\\new.txt"), kWrite, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder is not a file.
  SetLastError(0);
  EXPECT_EQ(Open(P("Folder"), kRead, kShareRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// An open passes only when each side's share mode covers the other side's access. For example, a
// writer sharing both is open and a reader comes sharing only reads: the writer would allow the
// reader, but the reader does not allow writing, so it is refused.
TEST_F(FileTest, ShareModes) {
  struct Open2 {
    DWORD access;
    DWORD share;
  };
  struct Case {
    // The first open must succeed in every row; the expected result belongs to the second, made
    // while the first is still held.
    Open2 first;
    Open2 second;
    bool second_opens;
    const char* why;
  };
  const Case cases[] = {
      {{kRead, FILE_SHARE_READ}, {kRead, FILE_SHARE_READ}, true, "readers sharing reads"},
      {{kRead, FILE_SHARE_READ}, {kWrite, kShareRW}, false, "first denies writing"},
      {{kRead, kShareRW}, {kWrite, kShareRW}, true, "first shares writing"},
      {{kWrite, kShareRW}, {kRead, FILE_SHARE_READ}, false, "second denies the first's writing"},
      {{kWrite, kShareRW}, {kRead, kShareRW}, true, "both share everything used"},
      {{kRead, 0}, {kRead, kShareRW}, false, "first is exclusive"},
      {{kRead, kShareRW}, {kRead, 0}, false, "second would be exclusive over a reader"},
      {{kReadWrite, kShareRW}, {kReadWrite, kShareRW}, true, "two read-writers sharing both"},
      {{kReadWrite, FILE_SHARE_READ}, {kRead, kShareRW}, true, "reader beside a sharing writer"},
      {{kRead, kShareRW}, {kWrite, FILE_SHARE_WRITE}, false, "second denies the first's reading"},
      {{kWrite, FILE_SHARE_WRITE}, {kWrite, FILE_SHARE_WRITE}, true, "writers sharing writes"},
      {{0, 0}, {kReadWrite, 0}, true, "first has no data access"},
      {{kReadWrite, 0}, {0, 0}, true, "second has no data access"},
  };
  const char* name = P("shared.dat");
  Make(name, "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    HANDLE first = Open(name, c.first.access, c.first.share, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    SetLastError(0);
    HANDLE second = Open(name, c.second.access, c.second.share, OPEN_EXISTING);
    if (c.second_opens) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE) << GetLastError();
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // Both handles go before the next row, which has to begin with the file open nowhere.
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
  }
  // Closing the handle lifts its share mode; a refused CREATE_ALWAYS does not
  // truncate.
  HANDLE exclusive = Open(name, kRead, 0, OPEN_EXISTING);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // The sharing check has to come before the truncation; otherwise the refused call would already
  // have emptied the file.
  EXPECT_EQ(Open(name, kWrite, kShareRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(exclusive);
  EXPECT_EQ(Contents(name), "data");
  // Asking for exclusive access succeeds only when nothing opened above still holds the file.
  HANDLE after = Open(name, kWrite, 0, OPEN_EXISTING);
  EXPECT_NE(after, INVALID_HANDLE_VALUE);
  CloseHandle(after);
}

TEST_F(FileTest, DeletingAnOpenFileNeedsShareDelete) {
  const char* name = P("open.txt");
  Make(name, "x");
  // Reading and writing are shared but deleting is not, and that alone blocks both the deletion
  // and the move, as a move takes the name away too.
  HANDLE h = Open(name, kRead, kShareRW, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(name));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  SetLastError(0);
  EXPECT_FALSE(MoveFileA(name, P("moved.txt")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);

  h = Open(name, kRead, kShareRW | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // With delete sharing the call succeeds although the handle is open. The name is checked only
  // after the close, because Windows may keep it until the last handle is gone.
  EXPECT_TRUE(DeleteFileA(name));
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);

  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(name));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(P("NoFolder\\x.txt")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, ReadAndWriteFollowAccess) {
  const char* name = P("rw.txt");
  Make(name, "abc");
  HANDLE reader = Open(name, kRead, kShareRW, OPEN_EXISTING);
  HANDLE writer = Open(name, kWrite, kShareRW, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buf[8];
  // A value no call here would give, so the later check for 0 shows that the refused write set the
  // count.
  DWORD n = 99;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(reader, "z", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  SetLastError(0);
  EXPECT_FALSE(ReadFile(writer, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  // Flushing counts as writing, so a handle with read access alone is refused.
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(FlushFileBuffers(writer));

  // Short read at the end, then zero bytes at the end: both succeed.
  ASSERT_TRUE(ReadFile(reader, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  ASSERT_TRUE(ReadFile(reader, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(n, 0u);

  // Each handle has its own file pointer.
  EXPECT_EQ(Position(reader), 3u);
  EXPECT_EQ(Position(writer), 0u);
  CloseHandle(reader);
  CloseHandle(writer);

  SetLastError(0);
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "z", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  // This handle was closed just above, and no other was opened since that could have been given
  // the same value.
  EXPECT_FALSE(CloseHandle(reader));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// One handle on a 100-byte file goes through all the rows. Each sets its own starting position, so
// a position from the row before does not matter.
TEST_F(FileTest, FilePointer) {
  const char* name = P("pointer.bin");
  Make(name, std::string(100, 'a'));
  HANDLE h = Open(name, kReadWrite, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  struct Case {
    LONG low;
    bool with_high;
    LONG high;
    DWORD method;
    DWORD from;       // position before the call
    // INVALID_SET_FILE_POINTER equals 0xFFFFFFFF, which is also a valid low half. The last error
    // decides which of the two it is.
    DWORD result;     // returned low part
    LONG high_after;  // when with_high
    DWORD error;      // last error after the call
    const char* why;
  };
  // With a high part the two halves form one 64-bit distance. Low -1 with high 0 is 0xFFFFFFFF,
  // just below 4 GiB, while low -1 with high -1 is minus one, so from the end of 100 bytes it
  // gives 99. Without a high part the low value is signed by itself.
  const Case cases[] = {
      {10, false, 0, FILE_BEGIN, 0, 10, 0, NO_ERROR, "from the start"},
      {-5, false, 0, FILE_CURRENT, 10, 5, 0, NO_ERROR, "backwards from the pointer"},
      {-1, false, 0, FILE_END, 0, 99, 0, NO_ERROR, "back from the end"},
      {1000, false, 0, FILE_BEGIN, 0, 1000, 0, NO_ERROR, "beyond the end is allowed"},
      {-200, false, 0, FILE_END, 7, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, "before the start"},
      {-1, false, 0, FILE_CURRENT, 0, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, "one before the start"},
      {-1, true, 0, FILE_BEGIN, 0, 0xFFFFFFFFu, 0, NO_ERROR, "low part 0xFFFFFFFF is a position"},
      {0, true, 1, FILE_BEGIN, 0, 0, 1, NO_ERROR, "4 GiB through the high part"},
      {-1, true, -1, FILE_END, 0, 99, 0, NO_ERROR, "64-bit minus one from the end"},
      {5, false, 0, 3, 7, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, "unknown move method"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(SetFilePointer(h, static_cast<LONG>(c.from), nullptr, FILE_BEGIN), c.from);
    // The high half goes in and the new position's high half comes out through the same variable,
    // so a copy protects the table.
    LONG high = c.high;
    SetLastError(0xDEAD);
    DWORD result = SetFilePointer(h, c.low, c.with_high ? &high : nullptr, c.method);
    EXPECT_EQ(result, c.result);
    // The last error says something only for a failure or for a result that looks like one. The
    // row at 0xFFFFFFFF succeeds and must have replaced the marker with NO_ERROR.
    if (c.error != NO_ERROR || result == INVALID_SET_FILE_POINTER) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (c.error == NO_ERROR && c.with_high) {
      EXPECT_EQ(high, c.high_after);
    }
    if (c.error != NO_ERROR) {
      LONG zero = 0;
      // For example, 200 back from the end of 100 bytes would be -100, so the pointer must still
      // be at the 7 it started from.
      EXPECT_EQ(SetFilePointer(h, 0, &zero, FILE_CURRENT), c.from) << "a failed move leaves the pointer";
    }
  }

  // Writing beyond the end fills the gap with zeros.
  ASSERT_EQ(SetFilePointer(h, 200, nullptr, FILE_BEGIN), 200u);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "z", 1, &n, nullptr));
  // Starts with a value other than the expected 0, so the check shows that the call wrote it.
  DWORD high_size = 7;
  // One byte at offset 200 makes the size 201.
  EXPECT_EQ(GetFileSize(h, &high_size), 201u);
  EXPECT_EQ(high_size, 0u);
  // 150 lies between the old end at 100 and the new byte at 200, so this reads from the gap.
  ASSERT_EQ(SetFilePointer(h, 150, nullptr, FILE_BEGIN), 150u);
  char b = 'x';
  ASSERT_TRUE(ReadFile(h, &b, 1, &n, nullptr));
  EXPECT_EQ(b, '\0');

  // SetEndOfFile cuts (or extends) the file at the pointer.
  ASSERT_EQ(SetFilePointer(h, 50, nullptr, FILE_BEGIN), 50u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 50u);
  // 80 is beyond the new end at 50. Moving there does not change the size; SetEndOfFile does.
  ASSERT_EQ(SetFilePointer(h, 80, nullptr, FILE_BEGIN), 80u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 80u);
  CloseHandle(h);
}

// The file pointer through a sequence of calls on one handle, with a second
// handle on the same file keeping its own: each step's pointer and the
// file's bytes worked out by hand.
TEST_F(FileTest, TheFilePointerFollowsEveryCall) {
  const char* name = P("pointer.bin");
  // Both handles, and the one Contents opens later, read while this one can write, so all of them
  // must share reading and writing.
  HANDLE h = Open(name, kReadWrite, kShareRW, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE other = Open(name, kReadWrite, kShareRW, OPEN_EXISTING);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  char buf[16] = {};
  // Only the offset is filled in. The handle was not opened for overlapped use, so the call still
  // completes before it returns and takes the structure as a starting position.
  auto at = [](DWORD offset) {
    OVERLAPPED o{};
    o.Offset = offset;
    return o;
  };
  ASSERT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
  EXPECT_EQ(Position(h), 6u);
  ASSERT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  ASSERT_TRUE(ReadFile(h, buf, 2, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "cd");
  EXPECT_EQ(Position(h), 4u);
  // With an offset the call reads or writes there and leaves the pointer
  // after its bytes.
  OVERLAPPED one = at(1);
  ASSERT_TRUE(WriteFile(h, "X", 1, &n, &one));
  // One byte written at offset 1 leaves the pointer at 2, not at the 4 where it stood before.
  EXPECT_EQ(Position(h), 2u);
  OVERLAPPED four = at(4);
  // Eight bytes are asked for at offset 4 of a 6-byte file, so two come back and the pointer ends
  // at 6.
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, &four));
  EXPECT_EQ(std::string(buf, n), "ef");
  EXPECT_EQ(Position(h), 6u);
  // Past the end: a short read moves nothing; a write there fills the gap
  // with zeros.
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Position(h), 6u);
  // 6 + 2 = 8, so the write leaves bytes 6 and 7 unwritten and makes the file 9 bytes long.
  ASSERT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), 8u);
  ASSERT_TRUE(WriteFile(h, "z", 1, &n, nullptr));
  EXPECT_EQ(Position(h), 9u);
  // The length is given because the text contains nulls, where a plain literal would end.
  EXPECT_EQ(Contents(name), std::string("aXcdef\0\0z", 9));
  // 9 - 3 = 6, so the cut takes off the two zeros and the "z". Cutting does not move the pointer.
  ASSERT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 6u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 6u);
  EXPECT_EQ(Position(h), 6u);
  // The other handle's pointer never moved.
  EXPECT_EQ(Position(other), 0u);
  // The second handle sees the bytes the first one wrote, but starts from its own position 0.
  ASSERT_TRUE(ReadFile(other, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "aXc");
  EXPECT_EQ(Position(other), 3u);
  EXPECT_EQ(Position(h), 6u);
  CloseHandle(other);
  CloseHandle(h);
}

TEST_F(FileTest, WriteFailureInjected) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 cannot be made to fail on demand";
  HANDLE h = Open(P("inject.txt"), kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // "after" is the number of calls let through first: the first write works, the second fails, and
  // the third works again because the failure is used up.
  platform::testing::FailCall("WriteFile", ERROR_DISK_FULL, /*after=*/1);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "one", 3, &n, nullptr));
  // Set so that the check for 0 below shows the failing call reset the count.
  n = 99;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "two", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h, "three", 5, &n, nullptr));
  CloseHandle(h);
  // The failed write left no bytes and did not move the pointer, so "three" follows "one"
  // directly.
  EXPECT_EQ(Contents(P("inject.txt")), "onethree");
}

TEST_F(FileTest, AShortenedWriteWritesItsFirstBytesThenFails) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 cannot be made to fail on demand";
  HANDLE h = Open(P("short.txt"), kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // One write passes, and the next puts down 2 of its bytes before failing. A failing call can
  // thus still report bytes written, unlike the plain failure of FailCall.
  platform::testing::ShortenWrite(2, ERROR_DISK_FULL, /*after=*/1);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "one", 3, &n, nullptr));
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "two", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(WriteFile(h, "three", 5, &n, nullptr)) << "once";
  CloseHandle(h);
  // The two bytes "tw" stay in the file, and the next write goes on after them.
  EXPECT_EQ(Contents(P("short.txt")), "onetwthree");
}

TEST_F(FileTest, AWriteFailureOfOneThreadLeavesTheOthersAlone) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 cannot be made to fail on demand";
  HANDLE h = Open(P("inject_thread.txt"), kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Armed for the calling thread only. Had the other thread's two writes counted, the second of
  // them would have failed and this thread's would all have passed.
  platform::testing::FailCallOnThisThread("WriteFile", ERROR_DISK_FULL, /*after=*/1);
  DWORD n = 0;
  // Another thread's writes neither count nor fail.
  std::thread other([&] {
    DWORD m = 0;
    EXPECT_TRUE(WriteFile(h, "A", 1, &m, nullptr));
    EXPECT_TRUE(WriteFile(h, "B", 1, &m, nullptr));
  });
  // Joining before this thread writes fixes the order of the bytes. Both threads use one handle
  // and so one file pointer, which puts "AB" first.
  other.join();
  EXPECT_TRUE(WriteFile(h, "one", 3, &n, nullptr));
  EXPECT_FALSE(WriteFile(h, "two", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_TRUE(WriteFile(h, "three", 5, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(Contents(P("inject_thread.txt")), "ABonethree");
}

// Read-only takes effect for opens after the creating one. It also protects the name: the file
// cannot be deleted until the attribute is cleared.
TEST_F(FileTest, ReadOnlyAttribute) {
  const char* name = P("readonly.txt");
  // The creating handle may write although the file is read-only.
  HANDLE h = Open(name, kWrite, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "kept", 4, &n, nullptr));
  CloseHandle(h);

  DWORD attributes = GetFileAttributesA(name);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (RunningUnderWine()) {
    // Under Wine a trial open shows whether the attribute is enforced for this user. If not, the
    // refusals below cannot be checked.
    HANDLE probe = Open(name, kWrite, kShareRW, OPEN_EXISTING);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
      GTEST_SKIP() << "Wine keeps read-only as host permissions, which the root user ignores";
    }
  }

  // The last two dispositions would empty the file, so the contents are read afterwards to show
  // that the refusal came first. The casts give the braced list a single type.
  for (DWORD disposition : {DWORD(OPEN_EXISTING), DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
    SCOPED_TRACE(disposition);
    SetLastError(0);
    EXPECT_EQ(Open(name, kWrite, kShareRW, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(name));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Contents(name), "kept");

  ASSERT_TRUE(SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(GetFileAttributesA(name) & FILE_ATTRIBUTE_READONLY);
  // Clearing the attribute is enough to make the file writable and deletable again.
  h = Open(name, kWrite, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileA(name));
}

// The file is an ordinary one with a visible name while the handle is open; closing the only
// handle removes it, with no DeleteFileA.
TEST_F(FileTest, DeleteOnClose) {
  const char* name = P("scratch.tmp");
  HANDLE h = Open(name, kReadWrite, 0, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileTest, WindowsAndPosixPathsNameOneFile) {
  Make(P("Mixed.TXT"), "same");
  // Names ignore case; slashes serve as backslashes; the host path of the
  // tree reaches the same file.
  EXPECT_EQ(Contents(P("mixed.txt")), "same");
  std::string slashed = P("MIXED.txt");
  // Turns each backslash of the path into a slash, while the name also differs in case from the
  // one the file was made with, so both rules are tested at once.
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  EXPECT_EQ(Contents(slashed.c_str()), "same");
#ifndef _WIN32
  // The host path holds drive C as the folder "c" under the root. Here the name is spelled as it
  // was created.
  EXPECT_EQ(Contents((root_.host_root() + "/c/Mixed.TXT").c_str()), "same");
#endif
}

// The lookup that ignores case has to come before the decision whether a file exists. Otherwise a
// differently spelled name would count as new and report success without ERROR_ALREADY_EXISTS.
TEST_F(FileTest, ExistingFileInAnotherCaseIsReportedAsExisting) {
  struct Case {
    DWORD disposition;
    DWORD size_after;
  };
  // The file holds "hello"; every disposition that opens an existing file
  // says so, whatever the case of the name asked for.
  const Case cases[] = {{OPEN_ALWAYS, 5}, {CREATE_ALWAYS, 0}};
  for (const Case& c : cases) {
    for (const char* spelling : {"Spelled.Txt", "SPELLED.TXT", "spelled.txt"}) {
      SCOPED_TRACE(std::string(spelling) + ", disposition " + std::to_string(c.disposition));
      // Deleting first makes the next step create the name afresh as "Spelled.Txt", so the later
      // spellings really differ from it.
      DeleteFileA(P("spelled.txt"));
      Make(P("Spelled.Txt"), "hello");
      SetLastError(0xDEAD);
      HANDLE h = Open(P(spelling), kReadWrite, 0, c.disposition);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetFileSize(h, nullptr), c.size_after);
      CloseHandle(h);
      SetLastError(0xDEAD);
      // CREATE_NEW looks for the same existing file but refuses it, with ERROR_FILE_EXISTS in
      // place of ERROR_ALREADY_EXISTS.
      EXPECT_EQ(Open(P(spelling), kReadWrite, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    }
  }
}

TEST_F(FileTest, MoveAndCopy) {
  Make(P("a.txt"), "alpha");
  Make(P("b.txt"), "beta");

  SetLastError(0);
  // MoveFileA has no way to replace a target, so an existing one is an error and both files stay.
  EXPECT_FALSE(MoveFileA(P("a.txt"), P("b.txt")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetLastError(0);
  EXPECT_FALSE(MoveFileA(P("none.txt"), P("c.txt")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(MoveFileA(P("a.txt"), P("c.txt")));
  // A move onto the same file under another spelling is no clash.
  EXPECT_TRUE(MoveFileA(P("c.txt"), P("C.TXT")));
  EXPECT_EQ(Contents(P("c.txt")), "alpha");
  EXPECT_EQ(Contents(P("c.txt")), "alpha");
  EXPECT_EQ(GetFileAttributesA(P("a.txt")), INVALID_FILE_ATTRIBUTES);

  SetLastError(0);
  // TRUE means fail if the target exists. The error is ERROR_FILE_EXISTS, where a move in the same
  // situation gives ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CopyFileA(P("c.txt"), P("b.txt"), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Contents(P("b.txt")), "beta");
  EXPECT_TRUE(CopyFileA(P("c.txt"), P("b.txt"), FALSE));
  EXPECT_EQ(Contents(P("b.txt")), "alpha");
  SetLastError(0);
  EXPECT_FALSE(CopyFileA(P("none.txt"), P("d.txt"), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A copy takes the source's read-only attribute.
  ASSERT_TRUE(SetFileAttributesA(P("c.txt"), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(CopyFileA(P("c.txt"), P("e.txt"), TRUE));
  EXPECT_TRUE(GetFileAttributesA(P("e.txt")) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(P("c.txt"), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(P("e.txt"), FILE_ATTRIBUTE_NORMAL);

  // A source opened without sharing reads cannot be copied.
  HANDLE h = Open(P("c.txt"), kRead, 0, OPEN_EXISTING);
  SetLastError(0);
  EXPECT_FALSE(CopyFileA(P("c.txt"), P("f.txt"), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
}

// MoveFileExA: replacing a file is one step (a reader sees the old file or
// the new one, never none), and what may not be replaced stays as it was.
TEST_F(FileTest, MoveFileExReplaces) {
  struct Case {
    const char* what;
    DWORD flags;
  };
  const Case replacing[] = {
      {"replace", MOVEFILE_REPLACE_EXISTING},
      {"replace, write through", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH},
      {"replace, copy allowed", MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED},
  };
  for (const Case& c : replacing) {
    SCOPED_TRACE(c.what);
    // Both files are written again on every pass, since a successful replacement uses up the
    // source.
    Make(P("new.txt"), "new");
    Make(P("old.txt"), "old contents");
    EXPECT_TRUE(MoveFileExA(P("new.txt"), P("old.txt"), c.flags)) << GetLastError();
    EXPECT_EQ(Contents(P("old.txt")), "new");
    EXPECT_EQ(GetFileAttributesA(P("new.txt")), INVALID_FILE_ATTRIBUTES);
  }

  // Without the flag a target is never replaced.
  for (DWORD flags : {DWORD{0}, DWORD{MOVEFILE_WRITE_THROUGH}, DWORD{MOVEFILE_COPY_ALLOWED}}) {
    SCOPED_TRACE(flags);
    // old.txt already holds "new" from the loop above, so it is the source still being there that
    // shows nothing was moved.
    Make(P("new.txt"), "new");
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(P("new.txt"), P("old.txt"), flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Contents(P("new.txt")), "new");
    EXPECT_EQ(Contents(P("old.txt")), "new");
  }

  // Plain moves, of files and folders, to a free name.
  EXPECT_TRUE(MoveFileExA(P("new.txt"), P("free.txt"), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Contents(P("free.txt")), "new");
  ASSERT_TRUE(CreateDirectoryA(P("Jobs"), nullptr));
  Make(P("Jobs\\job.spl"), "job");
  // Moving a folder takes its contents along, so the file is found under the new folder name.
  EXPECT_TRUE(MoveFileExA(P("Jobs"), P("Done"), 0));
  EXPECT_EQ(Contents(P("Done\\job.spl")), "job");
  // The same file under another spelling is no clash.
  EXPECT_TRUE(MoveFileExA(P("free.txt"), P("FREE.TXT"), 0));
  EXPECT_EQ(Contents(P("free.txt")), "new");
}

#ifndef _WIN32
// Host paths on two file systems: a move between them is a copy, and only
// when the caller allows it.
TEST_F(FileTest, MoveFileExAcrossVolumes) {
  struct stat shm, tree;
  const std::string local = root_.host_root() + "/c/local.txt";
  Make(local.c_str(), "x");
  // Equal device numbers would mean one file system, where a move is a plain rename and the rules
  // for copying are not reached. The local file is made first so that there is something to ask
  // about.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(local.c_str(), &tree) != 0 || shm.st_dev == tree.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  // /dev/shm is shared by the whole machine, so the process id keeps test runs from meeting on one
  // name.
  const std::string far = "/dev/shm/platform-move-" + std::to_string(::getpid());
  Make(far.c_str(), "far away");
  SetLastError(0);
  // Permission to replace does not imply permission to copy; without MOVEFILE_COPY_ALLOWED the
  // move stops at the border between the file systems.
  EXPECT_FALSE(MoveFileExA(far.c_str(), local.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  SetLastError(0);
  // The other way round, permission to copy does not allow replacing the existing target.
  EXPECT_FALSE(MoveFileExA(far.c_str(), local.c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Contents(local.c_str()), "x");
  EXPECT_TRUE(
      MoveFileExA(far.c_str(), local.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Contents(local.c_str()), "far away");
  // A move made by copying must still end with the source deleted.
  EXPECT_EQ(::access(far.c_str(), F_OK), -1);
  // MoveFileA always allows the copy, and never replaces.
  EXPECT_TRUE(MoveFileA(local.c_str(), far.c_str()));
  EXPECT_EQ(Contents(far.c_str()), "far away");
  ::unlink(far.c_str());
}
#endif

TEST_F(FileTest, MoveFileExRefusals) {
  Make(P("src.txt"), "source");
  Make(P("target.txt"), "target");
  ASSERT_TRUE(CreateDirectoryA(P("Folder"), nullptr));
  Make(P("Folder\\inside.txt"), "inside");
  Make(P("readonly.txt"), "kept");
  ASSERT_TRUE(SetFileAttributesA(P("readonly.txt"), FILE_ATTRIBUTE_READONLY));

  struct Case {
    const char* what;
    const char* from;
    const char* to;
    DWORD flags;
    DWORD error;
    // Defaults to false, so only the rows where Wine behaves differently need to name it.
    bool wine_replaces = false;
  };
  const Case cases[] = {
      {"missing source", P("none.txt"), P("x.txt"), MOVEFILE_REPLACE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"missing source folder", P("None\\a.txt"), P("x.txt"), 0, ERROR_PATH_NOT_FOUND},
      {"missing target folder", P("src.txt"), P("None\\x.txt"), MOVEFILE_REPLACE_EXISTING, ERROR_PATH_NOT_FOUND},
      {"a folder is not replaced", P("src.txt"), P("Folder"), MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {"a read-only file is not replaced", P("src.txt"), P("readonly.txt"), MOVEFILE_REPLACE_EXISTING,
       ERROR_ACCESS_DENIED, true},
      {"a folder does not replace a file", P("Folder"), P("target.txt"), MOVEFILE_REPLACE_EXISTING,
       ERROR_ACCESS_DENIED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine replaces these, where Windows refuses a read-only target as
    // DeleteFileA does, and REPLACE_EXISTING with a folder.
    if (c.wine_replaces && RunningUnderWine()) continue;
    SetLastError(0);
    EXPECT_FALSE(MoveFileExA(c.from, c.to, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // After all the refusals every file must hold what it was given, at the source as well as at the
  // target.
  EXPECT_EQ(Contents(P("src.txt")), "source");
  EXPECT_EQ(Contents(P("target.txt")), "target");
  EXPECT_EQ(Contents(P("readonly.txt")), "kept");
  EXPECT_EQ(Contents(P("Folder\\inside.txt")), "inside");
  SetFileAttributesA(P("readonly.txt"), FILE_ATTRIBUTE_NORMAL);

  // A source open without delete sharing stays; so does an open target.
  HANDLE h = Open(P("src.txt"), kRead, kShareRW, OPEN_EXISTING);
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA(P("src.txt"), P("target.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  h = Open(P("target.txt"), kRead, kShareRW, OPEN_EXISTING);
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA(P("src.txt"), P("target.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  EXPECT_EQ(Contents(P("src.txt")), "source");
  EXPECT_EQ(Contents(P("target.txt")), "target");
}

// ReplaceFileA: the replacement takes the replaced file's name in one step,
// the old contents going to the backup when one is named.
TEST_F(FileTest, ReplacingAFileKeepsItsName) {
  // The pass without a backup has to come first: it expects settings.bak to be missing, and the
  // second pass creates it.
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    Make(P("settings.dat"), "old");
    Make(P("settings.new"), "new");
    EXPECT_TRUE(ReplaceFileA(P("settings.dat"), P("settings.new"), backup ? P("settings.bak") : nullptr, 0,
                             nullptr, nullptr))
        << GetLastError();
    EXPECT_EQ(Contents(P("settings.dat")), "new");
    EXPECT_EQ(GetFileAttributesA(P("settings.new")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Contents(P("settings.bak")), backup ? "old" : "<missing>");
  }
  // An existing backup is overwritten.
  Make(P("settings.new"), "newer");
  EXPECT_TRUE(ReplaceFileA(P("settings.dat"), P("settings.new"), P("settings.bak"), REPLACEFILE_WRITE_THROUGH,
                           nullptr, nullptr))
      << GetLastError();
  // The loop left "new" in settings.dat. That text moves to the backup, over the "old" from the
  // second pass, and "newer" takes its place.
  EXPECT_EQ(Contents(P("settings.dat")), "newer");
  EXPECT_EQ(Contents(P("settings.bak")), "new");

  struct Case {
    const char* what;
    const char* replaced;
    const char* replacement;
    DWORD error;
  };
  Make(P("other.new"), "other");
  const Case cases[] = {
      {"no replaced file", P("none.dat"), P("other.new"), ERROR_FILE_NOT_FOUND},
      {"no replacement", P("settings.dat"), P("none.new"), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(ReplaceFileA(c.replaced, c.replacement, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Contents(P("settings.dat")), "newer");
  EXPECT_EQ(Contents(P("other.new")), "other");
  EXPECT_EQ(GetFileAttributesA(P("none.dat")), INVALID_FILE_ATTRIBUTES);

  // A replaced file open without delete sharing stays as it is.
  HANDLE h = Open(P("settings.dat"), kRead, kShareRW, OPEN_EXISTING);
  SetLastError(0);
  EXPECT_FALSE(ReplaceFileA(P("settings.dat"), P("other.new"), nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  EXPECT_EQ(Contents(P("settings.dat")), "newer");
  EXPECT_EQ(Contents(P("other.new")), "other");
}

TEST_F(FileTest, Folders) {
  EXPECT_TRUE(CreateDirectoryA(P("Spool"), nullptr));
  EXPECT_EQ(GetFileAttributesA(P("spool")) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  SetLastError(0);
  // Folder names ignore case too, so this asks for the folder made above.
  EXPECT_FALSE(CreateDirectoryA(P("SPOOL"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryA(P("None\\Spool"), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  Make(P("Spool\\job.dat"), "x");
  SetLastError(0);
  // Only an empty folder can be removed; the file inside has to be deleted first, as is done
  // further down.
  EXPECT_FALSE(RemoveDirectoryA(P("Spool")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  SetLastError(0);
  // Each call refuses the other's kind with an error of its own: RemoveDirectoryA on a file gives
  // ERROR_DIRECTORY, DeleteFileA on a folder ERROR_ACCESS_DENIED.
  EXPECT_FALSE(RemoveDirectoryA(P("Spool\\job.dat")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(P("Spool")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFileA(P("Spool\\job.dat")));
  EXPECT_TRUE(RemoveDirectoryA(P("Spool")));
  SetLastError(0);
  EXPECT_FALSE(RemoveDirectoryA(P("Spool")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, FolderNamesAndTheirLengthRules) {
  struct Case {
    const char* what;
    // Gives the three functions one signature, buffer before size. GetTempPathA takes them the
    // other way round, so its lambda swaps them.
    std::function<UINT(LPSTR, UINT)> call;
  };
  const Case cases[] = {
      {"GetSystemDirectoryA", [](LPSTR b, UINT n) { return GetSystemDirectoryA(b, n); }},
      {"GetWindowsDirectoryA", [](LPSTR b, UINT n) { return GetWindowsDirectoryA(b, n); }},
      {"GetTempPathA", [](LPSTR b, UINT n) { return static_cast<UINT>(GetTempPathA(n, b)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char full[MAX_PATH];
    UINT len = c.call(full, sizeof(full));
    // More than three characters means more than a bare drive root such as "C:\".
    ASSERT_GT(len, 3u);
    ASSERT_EQ(len, std::strlen(full));
    EXPECT_EQ(full[1], ':');
    EXPECT_NE(GetFileAttributesA(full) & FILE_ATTRIBUTE_DIRECTORY, 0u) << full;

    // Exactly enough room: the length without the null.
    char exact[MAX_PATH];
    // The size passed in counts the null, the length returned does not. For "C:\WINDOWS", 10
    // characters long, a size of 11 succeeds and returns 10, while a size of 10 fails and returns
    // 11.
    EXPECT_EQ(c.call(exact, len + 1), len);
    EXPECT_STREQ(exact, full);
    // One short: the size needed, with the null; the buffer is not written.
    char short_buf[MAX_PATH];
    std::memset(short_buf, 'x', sizeof(short_buf));
    EXPECT_EQ(c.call(short_buf, len), len + 1);
    EXPECT_EQ(short_buf[0], 'x');
    // With no buffer at all the call still answers with the size needed, so a caller can ask first
    // and allocate afterwards.
    EXPECT_EQ(c.call(nullptr, 0), len + 1);
  }
  char temp[MAX_PATH];
  DWORD n = GetTempPathA(sizeof(temp), temp);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(temp[n - 1], '\\') << "the temporary path ends with a backslash";
#ifndef _WIN32
  char buf[MAX_PATH];
  GetSystemDirectoryA(buf, sizeof(buf));
  EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM32");
  GetWindowsDirectoryA(buf, sizeof(buf));
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  EXPECT_STREQ(temp, "C:\\WINDOWS\\TEMP\\");
#endif
}

// Reads the hexadecimal number between the prefix and the last dot: with the prefix ending at 3,
// "PRN1A2B.tmp" gives 0x1A2B. Searching from the right keeps dots in folder names out of it.
// std::stoul throws if no hexadecimal digit is there.
unsigned HexAfterPrefix(const std::string& name, size_t prefix_end) {
  size_t dot = name.rfind('.');
  return static_cast<unsigned>(std::stoul(name.substr(prefix_end, dot - prefix_end), nullptr, 16));
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Unequal lengths are settled first, so the loop can index both strings by one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

TEST_F(FileTest, TempFileNames) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof(temp), temp), 0u);
  const std::string dir = temp;

  // uUnique 0: a new file with a fresh number; the number is returned.
  char first[MAX_PATH];
  char second[MAX_PATH];
  // The two calls have the same arguments. The second must find another number because the first
  // has already created its file.
  UINT a = GetTempFileNameA(temp, "PRN", 0, first);
  UINT b = GetTempFileNameA(temp, "PRN", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_STRNE(first, second);
  for (const char* name : {first, second}) {
    SCOPED_TRACE(name);
    std::string s = name;
    ASSERT_GT(s.size(), dir.size() + 3);
    // The temporary path ends with a backslash, so folder and three-letter prefix together take
    // exactly dir.size() + 3 characters.
    EXPECT_TRUE(EqualNoCase(s.substr(0, dir.size() + 3), dir + "PRN"));
    EXPECT_TRUE(EqualNoCase(s.substr(s.size() - 4), ".tmp"));
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES) << "the file is created";
  }
  // The returned number and the one in the name must be the same, since a caller may use it to
  // build the name again.
  EXPECT_EQ(HexAfterPrefix(first, dir.size() + 3), a);
  EXPECT_EQ(HexAfterPrefix(second, dir.size() + 3), b);

  // A given number: only the name, from the lower 16 bits; three prefix
  // characters at most.
  char given[MAX_PATH];
  // 0x12ABC cut to its lower 16 bits is 0x2ABC, and "LONGPREFIX" cut to three characters is "LON",
  // which together give LON2ABC.TMP.
  EXPECT_EQ(GetTempFileNameA(temp, "LONGPREFIX", 0x12ABCu, given), 0x2ABCu);
  std::string g = given;
  EXPECT_TRUE(EqualNoCase(g, dir + "LON2ABC.TMP")) << g;
  EXPECT_EQ(GetFileAttributesA(given), INVALID_FILE_ATTRIBUTES) << "no file for a given number";

  // A folder name without the final backslash gets one.
  std::string no_slash = dir.substr(0, dir.size() - 1);
  EXPECT_EQ(GetTempFileNameA(no_slash.c_str(), "x", 0x10, given), 0x10u);
  // The number is written in hexadecimal without leading zeros, so 0x10 appears as "10".
  EXPECT_TRUE(EqualNoCase(given, dir + "x10.tmp")) << given;

  SetLastError(0);
  // The result 0 means failure. A folder that does not exist gives ERROR_DIRECTORY here, not
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetTempFileNameA(P("NoSuchFolder"), "x", 0, given), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

// Locks belong to the handle that made them, even between two handles of one process. The test
// keeps track of who holds which bytes and ends by closing the first handle.
TEST_F(FileTest, LockRangesBetweenHandles) {
  const char* name = P("locks.dat");
  Make(name, std::string(64, 'L'));
  HANDLE one = Open(name, kReadWrite, kShareRW, OPEN_EXISTING);
  HANDLE two = Open(name, kReadWrite, kShareRW, OPEN_EXISTING);
  ASSERT_NE(one, INVALID_HANDLE_VALUE);
  ASSERT_NE(two, INVALID_HANDLE_VALUE);
  // Offset and length are each passed as a low and a high half, so this locks bytes 0 to 9.
  ASSERT_TRUE(LockFile(one, 0, 0, 10, 0));
  // Wine neither refuses reads and writes of a range locked through another
  // handle nor tells ERROR_NOT_LOCKED from ERROR_LOCK_VIOLATION.
  const bool wine = RunningUnderWine();

  char buf[16];
  DWORD n = 0;
  // The owner reads and writes its range; the other handle may not.
  EXPECT_TRUE(ReadFile(one, buf, 10, &n, nullptr));
  if (!wine) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(two, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    SetFilePointer(two, 8, nullptr, FILE_BEGIN);
    SetLastError(0);
    // Four bytes from offset 8 cover 8 to 11. Bytes 8 and 9 are locked, and a partial overlap is
    // enough to refuse the whole write.
    EXPECT_FALSE(WriteFile(two, "zzzz", 4, &n, nullptr)) << "overlaps the end of the range";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  }
  SetFilePointer(two, 10, nullptr, FILE_BEGIN);
  EXPECT_TRUE(WriteFile(two, "zzzz", 4, &n, nullptr)) << "just after the range";

  struct Case {
    HANDLE who;
    DWORD offset;
    DWORD length;
    bool locks;
    const char* why;
  };
  // The rows build on each other: those that succeed leave the second handle with bytes 10 to 14
  // and the first with 32 to 35. Even its own range cannot be locked again by the same handle.
  const Case cases[] = {
      {two, 5, 10, false, "overlaps another handle's range"},
      {one, 5, 2, false, "overlaps the handle's own range"},
      {two, 10, 5, true, "adjacent range"},
      {one, 32, 4, true, "separate range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetLastError(0);
    EXPECT_EQ(LockFile(c.who, c.offset, 0, c.length, 0) != FALSE, c.locks);
    if (!c.locks) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    }
  }

  // Unlocking needs the exact range that was locked, by its owner.
  const DWORD not_locked = ERROR_NOT_LOCKED;
  SetLastError(0);
  // The first five bytes of a ten-byte lock are not a range that was locked, so a lock cannot be
  // given back in parts.
  EXPECT_FALSE(UnlockFile(one, 0, 0, 5, 0));
  if (!wine) {
    EXPECT_EQ(GetLastError(), not_locked);
  }
  SetLastError(0);
  EXPECT_FALSE(UnlockFile(two, 0, 0, 10, 0));
  if (!wine) {
    EXPECT_EQ(GetLastError(), not_locked);
  }
  EXPECT_TRUE(UnlockFile(one, 0, 0, 10, 0));
  SetFilePointer(two, 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(two, buf, 4, &n, nullptr));
  SetLastError(0);
  // The same range was unlocked just above, so there is nothing left to release.
  EXPECT_FALSE(UnlockFile(one, 0, 0, 10, 0));
  if (!wine) {
    EXPECT_EQ(GetLastError(), not_locked);
  }

  // Closing a handle releases its locks.
  CloseHandle(one);
  // Bytes 30 to 39 include the 32 to 35 that the first handle still had locked, so this works only
  // because closing it released them.
  EXPECT_TRUE(LockFile(two, 30, 0, 10, 0));
  CloseHandle(two);
  // The skip comes last so that the checks which do hold under Wine have run by then.
  if (wine) GTEST_SKIP() << "lock enforcement on reads and writes and ERROR_NOT_LOCKED not checked under Wine";
}

#ifndef _WIN32
// Runs `body` in a child process; its result becomes the exit status.
int InChild(const std::function<int()>& body) {
  // An exit status carries only 8 bits, so a body's result must lie between 0 and 255; the error
  // codes compared below do. Expectations failing inside the child would not be counted here, so
  // bodies return their result instead.
  pid_t pid = ::fork();
  // _exit leaves without running the exit handlers or flushing the output buffers inherited from
  // the parent.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no exit status can be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when the call succeeds, else its last error.
int OpenResult(const char* name, DWORD access, DWORD share) {
  HANDLE h = CreateFileA(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  CloseHandle(h);
  return 0;
}

TEST_F(FileTest, SharingAndLocksAcrossProcesses) {
  const char* name = P("crossproc.dat");
  Make(name, std::string(64, 'P'));
  // This process reads and writes but shares only reading, so a child may open the file only for
  // reading, and only if it shares writing in turn.
  HANDLE h = CreateFileA(name, kReadWrite, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(h, 0, 0, 16, 0));

  EXPECT_EQ(InChild([&] { return OpenResult(name, kWrite, kShareRW); }), ERROR_SHARING_VIOLATION)
      << "this process denies writing";
  EXPECT_EQ(InChild([&] { return OpenResult(name, kRead, FILE_SHARE_READ); }), ERROR_SHARING_VIOLATION)
      << "the child would deny this process's writing";
  EXPECT_EQ(InChild([&] { return OpenResult(name, kRead, kShareRW); }), 0);
  // The handle does not share deleting, and that binds other processes as well.
  EXPECT_EQ(InChild([&] { return DeleteFileA(name) ? 0 : static_cast<int>(GetLastError()); }), ERROR_SHARING_VIOLATION);

  // Tries a range from a fresh child and returns 0, the last error, or 100 when the child could
  // not even open the file. The buffer limits a read to 64 bytes. The handle is not closed, as it
  // goes with the child.
  auto child_range = [&](DWORD offset, DWORD length, bool lock) {
    return InChild([=] {
      HANDLE c = CreateFileA(name, GENERIC_READ, kShareRW, nullptr, OPEN_EXISTING, 0, nullptr);
      if (c == INVALID_HANDLE_VALUE) return 100;
      if (lock) return LockFile(c, offset, 0, length, 0) ? 0 : static_cast<int>(GetLastError());
      SetFilePointer(c, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
      char buf[64];
      DWORD n = 0;
      return ReadFile(c, buf, length, &n, nullptr) ? 0 : static_cast<int>(GetLastError());
    });
  };
  EXPECT_EQ(child_range(4, 4, false), ERROR_LOCK_VIOLATION) << "reading a locked range";
  EXPECT_EQ(child_range(16, 8, false), 0) << "reading after it";
  // Bytes 15 and 16: the first is the last locked one, the second is free.
  EXPECT_EQ(child_range(15, 2, true), ERROR_LOCK_VIOLATION) << "locking across its end";
  EXPECT_EQ(child_range(16, 8, true), 0) << "locking after it";

  CloseHandle(h);
  // Writing with share mode 0 clashes with any handle still reading or writing, so success shows
  // that nothing is left open.
  EXPECT_EQ(InChild([&] { return OpenResult(name, kWrite, 0); }), 0) << "all lifted on close";
  // child_range forks again inside the child, so the result passes through two exit statuses.
  EXPECT_EQ(InChild([&] { return child_range(0, 16, true); }), 0);
}

TEST_F(FileTest, AProcessThatEndsReleasesItsFiles) {
  const char* name = P("held.dat");
  Make(name, std::string(16, 'H'));
  // Two pipes set the order: through the first the child reports that it holds the file, through
  // the second the parent lets it end.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    HANDLE h = CreateFileA(name, kReadWrite, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // 'y' is sent only when both the exclusive open and the lock worked.
    char c = (h != INVALID_HANDLE_VALUE && LockFile(h, 0, 0, 8, 0)) ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    ::_exit(0);  // ends without closing the handle
  }
  char c = 0;
  // Blocks until the child has reported, so the open below cannot come before the child's.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  SetLastError(0);
  EXPECT_EQ(CreateFileA(name, kRead, kShareRW, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "the child holds it exclusively";
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  // The child must have ended before the file is opened again; sending the byte only allows it to
  // end.
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  HANDLE h = CreateFileA(name, kReadWrite, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Exclusive access to a file the child did not close shows that the end of a process lifts its
  // share mode.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(LockFile(h, 0, 0, 8, 0)) << "the child's lock went with it";
  CloseHandle(h);
}
#endif

}  // namespace
