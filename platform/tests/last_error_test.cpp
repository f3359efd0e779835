// The last error after calls that succeed. Win32 leaves it as it was, except
// where its documentation says that success sets it: the creating and opening
// calls (0, or ERROR_ALREADY_EXISTS for an object or file that was there),
// TlsGetValue (0), GlobalUnlock at a lock count of 0 (NO_ERROR),
// GetModuleFileNameA (0), the profile reads (0, or ERROR_FILE_NOT_FOUND
// without the file), and SetFilePointer and GetFileSize when the low word of
// their answer is 0xFFFFFFFF, which is also their failure value (NO_ERROR, so
// that the caller can tell the two apart).
// A caller may read the last error of a creating call after further calls
// that succeed, as after CreateFileA(OPEN_ALWAYS) and GetFileSize.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/win32.h"
#include "test_folder.h"
#include "wine_quirks.h"

namespace {

// No code Win32 gives: a call that sets the last error is seen.
constexpr DWORD kBefore = 0x2BAD;

// What one measured call gave. The two fields are kept apart so that ExpectAll can tell a call
// that failed from one that succeeded but left the wrong last error: {true, kBefore} means success
// that did not touch it.
struct Outcome {
  bool ok;
  DWORD error;
};

// The call, from the last error kBefore; its success and the last error
// right after it.
template <class F>
Outcome After(F&& call) {
  SetLastError(kBefore);
  const bool ok = call();
  // Taken before anything else runs. The cases do their cleaning up after this returns, so a
  // CloseHandle or DeleteFileA there cannot change the recorded error.
  return {ok, GetLastError()};
}

// One row of a test's table. `run` prepares what the call needs, wraps the measured call in After,
// and cleans up outside it. A row that leaves out `wine` gets nullptr and is compared everywhere.
struct Case {
  const char* name;
  std::function<Outcome()> run;
  DWORD error;  // after the call; kBefore: left as it was
  // Where Wine's own call sets a value that Win32 does not document: why the
  // value is not compared there.
  const char* wine = nullptr;
};

// Runs the rows in order, which matters where they share files or names. The checks are EXPECTs,
// so a row that fails does not keep the later ones from running, and the trace gives the name of
// the row.
void ExpectAll(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome o = cases[i].run();
    EXPECT_TRUE(o.ok) << "the call must succeed";
    // Comes after the check of success: under Wine such a row must still succeed, and only its
    // error value is passed over.
    if (cases[i].wine != nullptr && RunningUnderWine()) continue;
    EXPECT_EQ(o.error, cases[i].error);
  }
}

// Takes the row count from the array's type, so a table can grow without a count to keep in step.
template <size_t N>
void ExpectAll(const Case (&cases)[N]) {
  ExpectAll(cases, N);
}

class LastErrorTest : public TestFolderFixture {
 protected:
  // Shares reading, writing and deleting, so that a handle opened here does not by itself block a
  // second open or a delete of the same file.
  static HANDLE Open(const char* name, DWORD access, DWORD disposition) {
    return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // `name` made anew, holding "hello".
  static void Make(const char* name) {
    // CREATE_ALWAYS is refused on a read-only file, so the attribute is taken off first. The
    // result is not checked, because the file need not exist yet.
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
    // A failed ASSERT returns from the function it stands in, which is why Make has to return
    // void.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
    CloseHandle(h);
  }
};

// What the caller of a creating call finds after the calls that follow it.
TEST_F(LastErrorTest, OpeningAnExistingFileKeepsItsErrorThroughTheCallsAfter) {
  const char* name = P("kept.txt");
  Make(name);
  SetLastError(kBefore);
  // OPEN_ALWAYS opens the file that is there and keeps its content. The last error is then the one
  // sign that the file was not created by this call.
  HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  // From position 2 of "hello" three bytes remain, so the read below gets "llo".
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  char text[3] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, text, 3, &got, nullptr));
  EXPECT_EQ(std::string(text, got), "llo");
  // The last error has not been set again since the open, so this one check covers GetFileSize,
  // SetFilePointer and ReadFile together.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "as the open left it";
  CloseHandle(h);
}

// The low word 0xFFFFFFFF is both a size (or position) and the failure
// value: there, and only there, success sets NO_ERROR.
TEST_F(LastErrorTest, SizeAndPositionWhoseLowWordIsTheFailureValue) {
  const char* name = P("large.bin");
  HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A 64-bit size in two halves. The four tried below are 4294967294, 4294967295, 8589934591 and
  // 4294967296 bytes: the values on each side of the low word's wrap, and one with the same low
  // word but a high word of 1.
  struct Size {
    DWORD high, low;
  };
  // The file grows sparse: only its end is set.
  for (const Size s : {Size{0, 0xFFFFFFFEu}, Size{0, 0xFFFFFFFFu}, Size{1, 0xFFFFFFFFu}, Size{1, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << s.high << ":" << s.low);
    const bool failure_value = s.low == 0xFFFFFFFFu;
    // Only the low word decides: 0:FFFFFFFF and 1:FFFFFFFF both expect NO_ERROR, while 0:FFFFFFFE
    // and 1:0 expect the last error untouched.
    const DWORD expected = failure_value ? static_cast<DWORD>(NO_ERROR) : kBefore;
    // Goes in as the upper half of the distance and comes back as the upper half of the new
    // position, so it is set again for each size.
    LONG high = static_cast<LONG>(s.high);
    SetLastError(kBefore);
    // With the high word given, both halves form one signed 64-bit distance. 0xFFFFFFFE alone
    // would be -2 as a LONG; with a high word of 0 it is 4294967294.
    ASSERT_EQ(SetFilePointer(h, static_cast<LONG>(s.low), &high, FILE_BEGIN), s.low);
    EXPECT_EQ(high, static_cast<LONG>(s.high));
    EXPECT_EQ(GetLastError(), expected) << "SetFilePointer";
    SetLastError(kBefore);
    // Sets the end at the current position, so it depends on the SetFilePointer above having moved
    // there.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), kBefore) << "SetEndOfFile";
    // A value that none of the sizes has as its high word, so a GetFileSize that does not store
    // one is noticed.
    DWORD size_high = 0xABCD;
    SetLastError(kBefore);
    EXPECT_EQ(GetFileSize(h, &size_high), s.low);
    EXPECT_EQ(size_high, s.high);
    EXPECT_EQ(GetLastError(), expected) << "GetFileSize";
    // Without the high word a position must fit 32 bits.
    if (s.high == 0) {
      SetLastError(kBefore);
      // Distance 0 from the end answers the file's size as a position. For 0:FFFFFFFF that answer
      // looks like a failure, and the NO_ERROR checked next shows that it is not.
      EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), s.low);
      EXPECT_EQ(GetLastError(), expected) << "SetFilePointer from the end";
    }
  }
  // Cuts the file back to nothing before it is closed, as the last size tried leaves it 4 GiB
  // long.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
}

TEST_F(LastErrorTest, FileCalls) {
  // The rows below share these names and leave files behind, so each makes or removes what it
  // needs before its measured call.
  const char* a = P("a.txt");
  const char* b = P("b.txt");
  const char* c = P("c.txt");
  const char* dir = P("folder");
  const char* pattern = P("*.txt");
  // Gives `call` a handle to a fresh a.txt that holds "hello", with the position at 0. Make and
  // Open set the last error themselves, but After sets kBefore again before `call` runs. A `call`
  // that needs further preparation must do the same before the step it measures.
  auto with_handle = [&](DWORD access, const std::function<bool(HANDLE)>& call) {
    Make(a);
    HANDLE h = Open(a, access, OPEN_EXISTING);
    const Outcome o = After([&] { return call(h); });
    CloseHandle(h);
    return o;
  };
  const Case cases[] = {
      {"CreateFileA, a new file", [&] {
         // CREATE_NEW fails when the file exists, so one left from before has to go.
         DeleteFileA(c);
         // Declared outside the measured lambda so that the handle can still be closed after the
         // outcome has been taken.
         HANDLE h = INVALID_HANDLE_VALUE;
         const Outcome o = After([&] { return (h = Open(c, GENERIC_WRITE, CREATE_NEW)) != INVALID_HANDLE_VALUE; });
         CloseHandle(h);
         return o;
       }, ERROR_SUCCESS},
      {"CreateFileA, OPEN_EXISTING", [&] {
         Make(a);
         HANDLE h = INVALID_HANDLE_VALUE;
         // OPEN_EXISTING can only succeed on a file that is there, so it gives 0 and not
         // ERROR_ALREADY_EXISTS, unlike CREATE_ALWAYS in the next row.
         const Outcome o = After([&] { return (h = Open(a, GENERIC_READ, OPEN_EXISTING)) != INVALID_HANDLE_VALUE; });
         CloseHandle(h);
         return o;
       }, ERROR_SUCCESS},
      {"CreateFileA, CREATE_ALWAYS over a file", [&] {
         Make(a);
         HANDLE h = INVALID_HANDLE_VALUE;
         const Outcome o = After([&] { return (h = Open(a, GENERIC_WRITE, CREATE_ALWAYS)) != INVALID_HANDLE_VALUE; });
         CloseHandle(h);
         return o;
       }, ERROR_ALREADY_EXISTS},
      {"ReadFile", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) {
           char buf[8];
           DWORD got = 0;
           // The buffer has room for 8 bytes and the file has 5: a short read is a success, and
           // `got` tells the length.
           return ReadFile(h, buf, sizeof buf, &got, nullptr) && got == 5;
         });
       }, kBefore},
      {"ReadFile at the end", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) {
           char buf[8];
           // Starts at 1 so that the 0 expected below must have been written by ReadFile.
           DWORD got = 1;
           SetFilePointer(h, 0, nullptr, FILE_END);
           // The move to the end is preparation inside the measured lambda. Setting kBefore again
           // leaves ReadFile alone to answer for the last error.
           SetLastError(kBefore);
           // Reading at the end of a file through a synchronous handle succeeds with 0 bytes; it
           // is not reported as an error.
           return ReadFile(h, buf, sizeof buf, &got, nullptr) && got == 0;
         });
       }, kBefore},
      {"WriteFile", [&] {
         return with_handle(GENERIC_WRITE, [](HANDLE h) {
           DWORD done = 0;
           return WriteFile(h, "xy", 2, &done, nullptr) && done == 2;
         });
       }, kBefore},
      {"SetFilePointer", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) { return SetFilePointer(h, 3, nullptr, FILE_BEGIN) == 3; });
       }, kBefore},
      {"SetFilePointer with the high word", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) {
           LONG high = -1;  // the distance -1 in 64 bits
           // One byte back from the end of 5 bytes is position 4, whose upper half is 0. With
           // `high` starting at 0 the same low word would mean 4294967295 bytes forward.
           return SetFilePointer(h, -1, &high, FILE_END) == 4 && high == 0;
         });
       }, kBefore},
      {"GetFileSize", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) {
           // Starts at a value other than the expected 0, so that a high word left unwritten is
           // noticed.
           DWORD high = 7;
           return GetFileSize(h, &high) == 5 && high == 0;
         });
       }, kBefore},
      {"FlushFileBuffers", [&] { return with_handle(GENERIC_WRITE, [](HANDLE h) { return FlushFileBuffers(h) != 0; }); },
       kBefore},
      {"SetEndOfFile", [&] {
         return with_handle(GENERIC_WRITE, [](HANDLE h) {
           // Places the new end at 2, so that SetEndOfFile has "hello" to cut down to "he".
           SetFilePointer(h, 2, nullptr, FILE_BEGIN);
           SetLastError(kBefore);
           return SetEndOfFile(h) != 0;
         });
       }, kBefore},
      {"LockFile", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) {
           const bool ok = LockFile(h, 0, 0, 2, 0) != 0;
           // The lock has to be released here, while the handle is still open, but After reads the
           // last error only when this lambda returns. LockFile's error is therefore kept over the
           // UnlockFile and put back.
           const DWORD e = GetLastError();
           UnlockFile(h, 0, 0, 2, 0);
           SetLastError(e);
           return ok;
         });
       }, kBefore},
      {"UnlockFile", [&] {
         return with_handle(GENERIC_READ, [](HANDLE h) {
           // Locks the same two bytes that are unlocked below, as UnlockFile needs a range that
           // matches a lock exactly.
           LockFile(h, 0, 0, 2, 0);
           SetLastError(kBefore);
           return UnlockFile(h, 0, 0, 2, 0) != 0;
         });
       }, kBefore},
      {"CloseHandle", [&] {
         Make(a);
         HANDLE h = Open(a, GENERIC_READ, OPEN_EXISTING);
         return After([&] { return CloseHandle(h) != 0; });
       }, kBefore},
      {"DeleteFileA", [&] {
         Make(b);
         return After([&] { return DeleteFileA(b) != 0; });
       }, kBefore},
      {"MoveFileA", [&] {
         Make(a);
         // MoveFileA does not replace an existing target, so b.txt must be out of the way. The
         // next row keeps both files and asks for the replacement.
         DeleteFileA(b);
         return After([&] { return MoveFileA(a, b) != 0; });
       }, kBefore},
      {"MoveFileExA replacing", [&] {
         Make(a);
         Make(b);
         return After([&] { return MoveFileExA(a, b, MOVEFILE_REPLACE_EXISTING) != 0; });
       }, kBefore},
      {"ReplaceFileA", [&] {
         Make(a);
         Make(b);
         // The first name is the file to be replaced and the second its replacement, so both must
         // exist, and a.txt is gone afterwards. Later rows make it again.
         return After([&] { return ReplaceFileA(b, a, nullptr, 0, nullptr, nullptr) != 0; });
       }, kBefore, "Wine's sets 0"},
      {"CopyFileA", [&] {
         Make(a);
         // TRUE tells CopyFileA to fail if the target exists, so c.txt is removed first. The next
         // row passes FALSE and makes c.txt on purpose.
         DeleteFileA(c);
         return After([&] { return CopyFileA(a, c, TRUE) != 0; });
       }, kBefore, "Wine's sets 0"},
      {"CopyFileA over a file", [&] {
         Make(a);
         Make(c);
         return After([&] { return CopyFileA(a, c, FALSE) != 0; });
       }, kBefore, "Wine's sets 0"},
      {"GetFileAttributesA", [&] {
         Make(a);
         return After([&] { return GetFileAttributesA(a) != INVALID_FILE_ATTRIBUTES; });
       }, kBefore},
      {"SetFileAttributesA", [&] {
         Make(a);
         const Outcome o = After([&] { return SetFileAttributesA(a, FILE_ATTRIBUTE_READONLY) != 0; });
         // A file left read-only could not be deleted or written by what comes after.
         SetFileAttributesA(a, FILE_ATTRIBUTE_NORMAL);
         return o;
       }, kBefore},
      {"CreateDirectoryA", [&] {
         // Fails harmlessly when the folder is not there; the row only needs it to be absent.
         RemoveDirectoryA(dir);
         return After([&] { return CreateDirectoryA(dir, nullptr) != 0; });
       }, kBefore},
      {"RemoveDirectoryA", [&] {
         CreateDirectoryA(dir, nullptr);
         return After([&] { return RemoveDirectoryA(dir) != 0; });
       }, kBefore},
      {"GetTempPathA", [] {
         char path[MAX_PATH];
         return After([&] { return GetTempPathA(sizeof path, path) > 0; });
       }, kBefore},
      {"GetTempFileNameA naming only", [&] {
         char name[MAX_PATH];
         // With a number other than 0 the call only builds a name from it and returns that number;
         // no file is made, so there is none to delete and no creating call to set the last error.
         return After([&] { return GetTempFileNameA(P(""), "lst", 0x1234, name) == 0x1234; });
       }, kBefore},
      {"GetSystemDirectoryA", [] {
         char path[MAX_PATH];
         return After([&] { return GetSystemDirectoryA(path, sizeof path) > 0; });
       }, kBefore},
      {"GetWindowsDirectoryA", [] {
         char path[MAX_PATH];
         return After([&] { return GetWindowsDirectoryA(path, sizeof path) > 0; });
       }, kBefore},
      {"FindFirstFileA", [&] {
         Make(a);
         WIN32_FIND_DATAA data;
         HANDLE f = INVALID_HANDLE_VALUE;
         const Outcome o = After([&] { return (f = FindFirstFileA(pattern, &data)) != INVALID_HANDLE_VALUE; });
         FindClose(f);
         return o;
       }, kBefore},
      {"FindNextFileA", [&] {
         Make(a);
         // The second file guarantees that FindNextFileA has an entry to give after FindFirstFileA
         // has taken the first.
         Make(b);
         WIN32_FIND_DATAA data;
         HANDLE f = FindFirstFileA(pattern, &data);
         const Outcome o = After([&] { return FindNextFileA(f, &data) != 0; });
         FindClose(f);
         return o;
       }, kBefore},
      {"FindClose", [&] {
         Make(a);
         WIN32_FIND_DATAA data;
         HANDLE f = FindFirstFileA(pattern, &data);
         // The call measured is itself the clean-up, so nothing is left to close.
         return After([&] { return FindClose(f) != 0; });
       }, kBefore},
      {"GetTempFileNameA making the file", [&] {
         char name[MAX_PATH];
         // With the number 0 the call picks one itself and creates the file to claim the name. The
         // expected error is therefore that of a creating call, not kBefore as in the row that
         // only names.
         const Outcome o = After([&] { return GetTempFileNameA(P(""), "lst", 0, name) != 0; });
         DeleteFileA(name);
         return o;
       }, ERROR_SUCCESS},
      {"_lopen", [&] {
         Make(a);
         HFILE f = HFILE_ERROR;
         const Outcome o = After([&] { return (f = _lopen(a, OF_READ)) != HFILE_ERROR; });
         _lclose(f);
         return o;
       }, ERROR_SUCCESS},
      {"_lcreat over a file", [&] {
         Make(a);
         HFILE f = HFILE_ERROR;
         const Outcome o = After([&] { return (f = _lcreat(a, 0)) != HFILE_ERROR; });
         _lclose(f);
         return o;
       }, ERROR_ALREADY_EXISTS},
      {"OpenFile", [&] {
         Make(a);
         OFSTRUCT of{};
         HFILE f = HFILE_ERROR;
         const Outcome o = After([&] { return (f = OpenFile(a, &of, OF_READ)) != HFILE_ERROR; });
         _lclose(f);
         return o;
       }, ERROR_SUCCESS},
      {"OpenFile, OF_EXIST", [&] {
         Make(a);
         OFSTRUCT of{};
         // OF_EXIST opens the file and closes it again, so the answer only tells that the file
         // exists and must not be closed here.
         return After([&] { return OpenFile(a, &of, OF_EXIST) != HFILE_ERROR; });
       }, ERROR_SUCCESS},
      {"_lread, _lwrite, _llseek and _lclose", [&] {
         Make(a);
         HFILE f = _lopen(a, OF_READWRITE);
         char buf[4];
         // One After spans all four calls, and && stops at the first that fails. The seek goes to
         // 1, the read takes "el" and ends at 3, and the write puts "z" there, turning "hello"
         // into "helzo".
         return After([&] {
           return _llseek(f, 1, FILE_BEGIN) == 1 && _lread(f, buf, 2) == 2 && _lwrite(f, "z", 1) == 1 &&
                  _lclose(f) == 0;
         });
       }, kBefore},
  };
  ExpectAll(cases);
  SetFileAttributesA(a, FILE_ATTRIBUTE_NORMAL);
}

TEST_F(LastErrorTest, MemoryCalls) {
  const Case cases[] = {
      {"GlobalAlloc", [] {
         HGLOBAL g = nullptr;
         const Outcome o = After([&] { return (g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64)) != nullptr; });
         GlobalFree(g);
         return o;
       }, kBefore},
      {"GlobalLock, GlobalSize, GlobalFlags and GlobalHandle", [] {
         HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 64);
         const Outcome o = After([&] {
           void* p = GlobalLock(g);
           // The single GlobalLock above makes the lock count 1. The size is compared with >=
           // because GlobalAlloc may give more than was asked for.
           return p != nullptr && GlobalSize(g) >= 64 && (GlobalFlags(g) & GMEM_LOCKCOUNT) == 1 && GlobalHandle(p) == g;
         });
         GlobalUnlock(g);
         GlobalFree(g);
         return o;
       }, kBefore},
      {"GlobalUnlock, still locked", [] {
         HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 64);
         GlobalLock(g);
         // Locked twice, so the measured unlock brings the count from 2 to 1 and answers non-zero.
         // The unlock after it releases the second lock before the memory is freed.
         GlobalLock(g);
         const Outcome o = After([&] { return GlobalUnlock(g) != 0; });
         GlobalUnlock(g);
         GlobalFree(g);
         return o;
       }, kBefore},
      // Documented: 0 with NO_ERROR once the count reaches 0.
      {"GlobalUnlock, the last lock", [] {
         HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 64);
         GlobalLock(g);
         // Here 0 is success: it says that the count has reached 0, and NO_ERROR is what sets it
         // apart from a failure.
         const Outcome o = After([&] { return GlobalUnlock(g) == 0; });
         GlobalFree(g);
         return o;
       }, NO_ERROR},
      {"GlobalReAlloc", [] {
         HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 64);
         HGLOBAL n = nullptr;
         const Outcome o = After([&] { return (n = GlobalReAlloc(g, 4096, GMEM_MOVEABLE)) != nullptr; });
         // After a success the old handle may no longer be valid and `n` is the one to free; after
         // a failure the old block is still there and `g` has to be freed.
         GlobalFree(n != nullptr ? n : g);
         return o;
       }, kBefore},
      {"GlobalFree", [] {
         HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 64);
         // GlobalFree answers null for success and the handle itself for failure.
         return After([&] { return GlobalFree(g) == nullptr; });
       }, kBefore},
      {"HeapCreate, HeapAlloc, HeapReAlloc, HeapSize, HeapFree and HeapDestroy", [] {
         return After([] {
           HANDLE heap = HeapCreate(0, 0, 0);
           if (heap == nullptr) return false;
           void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, 32);
           void* q = p != nullptr ? HeapReAlloc(heap, 0, p, 64) : nullptr;
           const bool ok = q != nullptr && HeapSize(heap, 0, q) == 64 && HeapFree(heap, 0, q);
           // HeapDestroy stands before `ok` so that it runs even when a step above failed; the
           // other way round && would skip it and leave the heap behind.
           return HeapDestroy(heap) && ok;
         });
       }, kBefore},
      {"GetProcessHeap", [] { return After([] { return GetProcessHeap() != nullptr; }); }, kBefore},
      {"VirtualAlloc and VirtualFree", [] {
         return After([] {
           void* p = VirtualAlloc(nullptr, 1 << 16, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
           // MEM_RELEASE takes the address that VirtualAlloc returned and a size of 0, and gives
           // back the whole range.
           return p != nullptr && VirtualFree(p, 0, MEM_RELEASE);
         });
       }, kBefore},
  };
  ExpectAll(cases);
}

// The thread body for the CreateThread row. Its return value becomes the exit code, and 7 can be
// confused neither with 0 nor with the code of a thread still running (STILL_ACTIVE, 259).
DWORD WINAPI Seven(LPVOID) { return 7; }

TEST_F(LastErrorTest, ThreadAndSynchronisationCalls) {
  // A named mutex lives until its last handle is closed. The rows that use this name close all
  // their handles, or the row that expects a new mutex would find an old one.
  const char* name = "PlatformLastErrorTestMutex";
  const Case cases[] = {
      // Creating calls: 0 for a new object.
      {"CreateEventA", [] {
         HANDLE e = nullptr;
         const Outcome o = After([&] { return (e = CreateEventA(nullptr, TRUE, FALSE, nullptr)) != nullptr; });
         CloseHandle(e);
         return o;
       }, ERROR_SUCCESS},
      {"CreateMutexA unnamed", [] {
         HANDLE m = nullptr;
         const Outcome o = After([&] { return (m = CreateMutexA(nullptr, FALSE, nullptr)) != nullptr; });
         CloseHandle(m);
         return o;
       }, ERROR_SUCCESS},
      {"CreateMutexA named, new", [&] {
         HANDLE m = nullptr;
         const Outcome o = After([&] { return (m = CreateMutexA(nullptr, FALSE, name)) != nullptr; });
         CloseHandle(m);
         return o;
       }, ERROR_SUCCESS},
      {"CreateMutexA named, there already", [&] {
         // Held open over the measured call so that the name is taken; the second CreateMutexA
         // succeeds with a handle to the same mutex.
         HANDLE first = CreateMutexA(nullptr, FALSE, name);
         HANDLE m = nullptr;
         const Outcome o = After([&] { return (m = CreateMutexA(nullptr, FALSE, name)) != nullptr; });
         CloseHandle(m);
         CloseHandle(first);
         return o;
       }, ERROR_ALREADY_EXISTS},
      {"OpenMutexA", [&] {
         HANDLE first = CreateMutexA(nullptr, FALSE, name);
         HANDLE m = nullptr;
         // Unlike CreateMutexA, a successful OpenMutexA leaves the last error: there is no
         // question of new or existing to answer.
         const Outcome o = After([&] { return (m = OpenMutexA(SYNCHRONIZE, FALSE, name)) != nullptr; });
         CloseHandle(m);
         CloseHandle(first);
         return o;
       }, kBefore},
      {"WaitForSingleObject and ReleaseMutex", [] {
         HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
         // The mutex has no owner, so a wait of 0 ms takes it at once. The same thread then
         // releases it, as only the owner may.
         const Outcome o = After([&] { return WaitForSingleObject(m, 0) == WAIT_OBJECT_0 && ReleaseMutex(m); });
         CloseHandle(m);
         return o;
       }, kBefore},
      {"SetEvent, ResetEvent and WaitForMultipleObjects", [] {
         // The first event is manual-reset and starts unset; the second is auto-reset and starts
         // set.
         HANDLE e[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, TRUE, nullptr)};
         const Outcome o = After([&] {
           // SetEvent makes both events set, so the wait for all succeeds at once. The
           // manual-reset one stays set until ResetEvent, after which waiting for it gives
           // WAIT_TIMEOUT, an ordinary answer that leaves the last error.
           return SetEvent(e[0]) && WaitForMultipleObjects(2, e, TRUE, 0) == WAIT_OBJECT_0 && ResetEvent(e[0]) &&
                  WaitForSingleObject(e[0], 0) == WAIT_TIMEOUT;
         });
         CloseHandle(e[0]);
         CloseHandle(e[1]);
         return o;
       }, kBefore},
      {"CreateThread, ResumeThread and GetExitCodeThread", [] {
         HANDLE t = nullptr;
         const Outcome o = After([&] {
           DWORD id = 0, code = 0;
           t = CreateThread(nullptr, 0, Seven, nullptr, CREATE_SUSPENDED, &id);
           // ResumeThread answers the suspend count from before the call, which is 1 for a thread
           // created suspended. The wait must come before the exit code is read, because the
           // thread has to finish first.
           return t != nullptr && ResumeThread(t) == 1 && WaitForSingleObject(t, 10000) == WAIT_OBJECT_0 &&
                  GetExitCodeThread(t, &code) && code == 7;
         });
         CloseHandle(t);
         return o;
       }, kBefore},
      {"TlsAlloc, TlsSetValue and TlsFree", [] {
         return After([] {
           const DWORD slot = TlsAlloc();
           // The address of `slot` serves only as some non-null value to store.
           return slot != TLS_OUT_OF_INDEXES && TlsSetValue(slot, const_cast<DWORD*>(&slot)) && TlsFree(slot);
         });
       }, kBefore},
      // Documented: success clears it, so that a stored null can be told apart.
      {"TlsGetValue", [] {
         const DWORD slot = TlsAlloc();
         // A new slot holds null, so null is the right answer here although it is also the failure
         // value; the cleared last error tells the two apart.
         const Outcome o = After([&] { return TlsGetValue(slot) == nullptr; });
         TlsFree(slot);
         return o;
       }, ERROR_SUCCESS},
      {"critical sections, interlocked calls, Sleep and GetTickCount", [] {
         return After([] {
           CRITICAL_SECTION cs;
           InitializeCriticalSection(&cs);
           EnterCriticalSection(&cs);
           // The thread that owns a critical section can enter it again, so this succeeds and
           // calls for the two leaves below.
           const bool again = TryEnterCriticalSection(&cs) != 0;
           LeaveCriticalSection(&cs);
           LeaveCriticalSection(&cs);
           DeleteCriticalSection(&cs);
           volatile LONG n = 1;
           InterlockedIncrement(&n);
           InterlockedExchange(&n, 5);
           Sleep(0);
           GetTickCount();
           // `n` goes from 1 to 2, is exchanged for 5, and the compare finds 5 and stores 6,
           // answering the old 5. The decrement then answers its new value, 5 again. The order of
           // the && operands matters for this.
           return again && InterlockedCompareExchange(&n, 6, 5) == 5 && InterlockedDecrement(&n) == 5 &&
                  GetCurrentThreadId() != 0 && GetCurrentProcessId() != 0;
         });
       }, kBefore},
  };
  ExpectAll(cases);
}

TEST_F(LastErrorTest, ModuleAndResourceCalls) {
  // Both modules are installed under .so names and loaded below under .dll names, so this has to
  // come before any row runs.
  root_.InstallModule("SampleModule.so");
  root_.InstallModule("PlatformTestResources.so");
  const char* resources = "C:\\WINDOWS\\SYSTEM32\\PlatformTestResources.DLL";
  const Case cases[] = {
      // A module without an entry point of its own: what its DllMain would
      // call is not the loader's.
      {"LoadLibraryA", [&] {
         HMODULE m = nullptr;
         const Outcome o = After([&] { return (m = LoadLibraryA(resources)) != nullptr; });
         FreeLibrary(m);
         return o;
       }, kBefore},
      {"LoadLibraryA, loaded already", [&] {
         HMODULE first = LoadLibraryA(resources);
         HMODULE m = nullptr;
         // Loading a module again gives the same handle and adds a reference, so the row ends with
         // two FreeLibrary calls.
         const Outcome o = After([&] { return (m = LoadLibraryA(resources)) == first; });
         FreeLibrary(m);
         FreeLibrary(first);
         return o;
       }, kBefore},
      {"GetProcAddress", [] {
         HMODULE m = LoadLibraryA("SampleModule.dll");
         const Outcome o = After([&] {
           // Looks up one export by its name and one by its ordinal, 1.
           return GetProcAddress(m, "SampleName") != nullptr && GetProcAddress(m, MAKEINTRESOURCEA(1)) != nullptr;
         });
         FreeLibrary(m);
         return o;
       }, kBefore},
      {"FreeLibrary", [&] {
         HMODULE m = LoadLibraryA(resources);
         return After([&] { return FreeLibrary(m) != 0; });
       }, kBefore},
      {"GetModuleHandleA", [] {
         HMODULE m = LoadLibraryA("SampleModule.dll");
         const Outcome o = After([] {
           // GetModuleHandleA adds no reference: the LoadLibraryA above keeps the module loaded,
           // and there is one FreeLibrary to match it. A null name asks for the program itself.
           return GetModuleHandleA("SampleModule.dll") != nullptr && GetModuleHandleA(nullptr) != nullptr;
         });
         FreeLibrary(m);
         return o;
       }, kBefore},
      // Documented: a name that fits leaves ERROR_SUCCESS (a cut one
      // ERROR_INSUFFICIENT_BUFFER).
      {"GetModuleFileNameA", [] {
         char path[MAX_PATH];
         return After([&] { return GetModuleFileNameA(nullptr, path, sizeof path) > 0; });
       }, ERROR_SUCCESS},
      {"LoadLibraryExA as a data file", [&] {
         HMODULE m = nullptr;
         const Outcome o =
             After([&] { return (m = LoadLibraryExA(resources, nullptr, LOAD_LIBRARY_AS_DATAFILE)) != nullptr; });
         FreeLibrary(m);
         return o;
       }, kBefore, "Wine's sets 0 (from the open of the file)"},
      {"FindResourceA, LoadResource, LockResource and SizeofResource", [&] {
         HMODULE m = LoadLibraryExA(resources, nullptr, LOAD_LIBRARY_AS_DATAFILE);
         const Outcome o = After([&] {
           HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(2), RT_RCDATA);
           // LoadResource is called only when the resource was found, and the checks below stop at
           // a null `data`, so SizeofResource does not see a null `r`.
           HGLOBAL data = r != nullptr ? LoadResource(m, r) : nullptr;
           return data != nullptr && LockResource(data) != nullptr && SizeofResource(m, r) > 0;
         });
         FreeLibrary(m);
         return o;
       }, kBefore},
      {"LoadStringA", [&] {
         HMODULE m = LoadLibraryExA(resources, nullptr, LOAD_LIBRARY_AS_DATAFILE);
         char text[32];
         // The answer is the length without the zero. The second argument is the string's number
         // and the 16 on the right its length, two separate values that happen to be equal.
         const Outcome o = After([&] { return LoadStringA(m, 16, text, sizeof text) == 16; });
         FreeLibrary(m);
         return o;
       }, kBefore},
  };
  ExpectAll(cases);
}

TEST_F(LastErrorTest, ProfileCalls) {
  const char* ini = P("last_error.ini");
  HANDLE h = CreateFileA(ini, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char text[] = "[Model]\r\nName=abc\r\nCount=12\r\n";
  DWORD written = 0;
  // One less than the array, so that the terminating zero does not end up in the file.
  ASSERT_TRUE(WriteFile(h, text, sizeof text - 1, &written, nullptr));
  CloseHandle(h);
  // Documented: a read sets ERROR_FILE_NOT_FOUND when the file is not there,
  // so that it is told from a value or a default read from the file, after
  // which the last error is 0.
  const Case cases[] = {
      {"GetPrivateProfileStringA, a value", [&] {
         char out[16];
         // The answer is the number of characters copied without the zero: 3 for "abc".
         return After([&] { return GetPrivateProfileStringA("Model", "Name", "", out, sizeof out, ini) == 3; });
       }, ERROR_SUCCESS},
      {"GetPrivateProfileIntA", [&] { return After([&] { return GetPrivateProfileIntA("Model", "Count", 0, ini) == 12; }); },
       ERROR_SUCCESS},
      {"WritePrivateProfileStringA", [&] {
         return After([&] { return WritePrivateProfileStringA("Model", "Added", "1", ini) != 0; });
       }, kBefore, "Wine's sets ERROR_INVALID_PARAMETER"},
      {"GetPrivateProfileStringA, a default", [&] {
         char out[16];
         // The file and its section are there and only the key is missing, so the default "dflt"
         // (4 characters) comes with error 0.
         return After([&] { return GetPrivateProfileStringA("Model", "None", "dflt", out, sizeof out, ini) == 4; });
       }, ERROR_SUCCESS},
      {"GetPrivateProfileStringA, no file", [&] {
         char out[16];
         return After([&] {
           // Gives the same 4 characters as the row before; only the last error shows that there
           // was no file to read.
           return GetPrivateProfileStringA("Model", "Name", "dflt", out, sizeof out, P("none.ini")) == 4;
         });
       }, ERROR_FILE_NOT_FOUND},
      {"GetPrivateProfileIntA, no file", [&] {
         // The default 3 comes back and not the 12 that last_error.ini holds under the same key.
         return After([&] { return GetPrivateProfileIntA("Model", "Count", 3, P("none.ini")) == 3; });
       }, ERROR_FILE_NOT_FOUND},
  };
  ExpectAll(cases);
}

TEST_F(LastErrorTest, SystemAndTextCalls) {
  const Case cases[] = {
      {"SetEnvironmentVariableA and GetEnvironmentVariableA", [] {
         return After([] {
           char value[8];
           // Sets, reads and removes the variable in one chain. The value "on" has 2 characters,
           // and the null value at the end deletes the variable, so nothing is left for other
           // tests.
           return SetEnvironmentVariableA("PLATFORM_LAST_ERROR", "on") &&
                  GetEnvironmentVariableA("PLATFORM_LAST_ERROR", value, sizeof value) == 2 &&
                  SetEnvironmentVariableA("PLATFORM_LAST_ERROR", nullptr);
         });
       }, kBefore},
      {"GetVersionExA", [] {
         OSVERSIONINFOA v{};
         // The caller has to fill in the structure's size before the call; GetVersionExA fails
         // without it.
         v.dwOSVersionInfoSize = sizeof v;
         return After([&] { return GetVersionExA(&v) != 0; });
       }, kBefore},
      {"GetDiskFreeSpaceA and GetDiskFreeSpaceExA", [] {
         return After([] {
           DWORD spc, bps, free_clusters, clusters;
           ULARGE_INTEGER avail, total, free_bytes;
           return GetDiskFreeSpaceA("C:\\", &spc, &bps, &free_clusters, &clusters) &&
                  GetDiskFreeSpaceExA("C:\\", &avail, &total, &free_bytes);
         });
       }, kBefore},
      {"the time calls", [] {
         return After([] {
           SYSTEMTIME local, utc, back;
           FILETIME a, b;
           GetLocalTime(&local);
           GetSystemTime(&utc);
           char text[64];
           // `back` and `text` only give the calls somewhere to write; the row checks that each
           // call succeeds, not what it wrote.
           return SystemTimeToFileTime(&utc, &a) && SystemTimeToFileTime(&local, &b) && CompareFileTime(&a, &a) == 0 &&
                  FileTimeToSystemTime(&a, &back) &&
                  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &local, nullptr, text, sizeof text) > 0 &&
                  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &local, nullptr, text, sizeof text) > 0;
         });
       }, kBefore},
      {"the text calls", [] {
         return After([] {
           char buf[32];
           lstrcpyA(buf, "ab");
           lstrcatA(buf, "c");
           // The count of 3 includes the zero, so only "de" is copied behind "abc". That gives
           // "abcde", the length 5 checked next.
           lstrcpynA(buf + 3, "def", 3);
           char formatted[32];
           // MulDiv rounds to the nearest whole number: 7 * 3 / 2 is 10.5 and gives 11. "%d-%s"
           // with 4 and "x" makes "4-x", 3 characters.
           return lstrlenA(buf) == 5 && lstrcmpA(buf, "abcde") == 0 && lstrcmpiA(buf, "ABCDE") == 0 &&
                  wsprintfA(formatted, "%d-%s", 4, "x") == 3 && CharNextA(buf) == buf + 1 &&
                  CharPrevA(buf, buf + 2) == buf + 1 && !IsDBCSLeadByte('a') && MulDiv(7, 3, 2) == 11;
         });
       }, kBefore},
  };
  ExpectAll(cases);
}

TEST_F(LastErrorTest, RegistryCalls) {
  // The registry calls answer their error: they leave the last error.
  const char* path = "Software\\PlatformLastErrorTest";
  // Makes the key with a value "One" and a subkey "Sub" before each call, so the rows that
  // enumerate have an entry at index 0 and the row that deletes has something to remove. Only
  // `call` is measured, as After sets kBefore once the preparation is done.
  auto with_key = [&](const std::function<bool(HKEY)>& call) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const DWORD one = 1;
    RegSetValueExA(key, "One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    HKEY sub = nullptr;
    RegCreateKeyA(key, "Sub", &sub);
    RegCloseKey(sub);
    const Outcome o = After([&] { return call(key); });
    RegCloseKey(key);
    return o;
  };
  const Case cases[] = {
      {"RegCreateKeyExA and RegCloseKey", [&] {
         return After([&] {
           HKEY key = nullptr;
           return RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr) == ERROR_SUCCESS &&
                  RegCloseKey(key) == ERROR_SUCCESS;
         });
       }, kBefore},
      {"RegOpenKeyExA and RegOpenKeyA", [&] {
         // The handle that is passed in goes unused: the row needs with_key only to make sure that
         // the path exists to be opened.
         return with_key([&](HKEY) {
           HKEY a = nullptr, b = nullptr;
           const bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &a) == ERROR_SUCCESS &&
                           RegOpenKeyA(HKEY_CURRENT_USER, path, &b) == ERROR_SUCCESS;
           RegCloseKey(a);
           RegCloseKey(b);
           return ok;
         });
       }, kBefore},
      {"RegSetValueExA and RegQueryValueExA", [&] {
         return with_key([](HKEY key) {
           const DWORD two = 2;
           // `size` goes in as the room in `got` and comes back as the length of the data, so it
           // must be set before the query.
           DWORD got = 0, size = sizeof got, type = 0;
           return RegSetValueExA(key, "Two", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two) ==
                      ERROR_SUCCESS &&
                  RegQueryValueExA(key, "Two", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size) ==
                      ERROR_SUCCESS &&
                  got == 2;
         });
       }, kBefore},
      {"RegEnumKeyA, RegEnumKeyExA and RegEnumValueA", [&] {
         return with_key([](HKEY key) {
           char name[64];
           DWORD size = sizeof name;
           char value[64];
           DWORD value_size = sizeof value;
           // RegEnumKeyA takes the buffer size by value, while RegEnumKeyExA takes a pointer and
           // overwrites it with the name's length. That is why only the second has a variable of
           // its own.
           const bool keys = RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS &&
                             RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
           return keys &&
                  RegEnumValueA(key, 0, value, &value_size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         });
       }, kBefore},
      {"RegDeleteValueA and RegDeleteKeyA", [&] {
         return with_key([](HKEY key) {
           return RegDeleteValueA(key, "One") == ERROR_SUCCESS && RegDeleteKeyA(key, "Sub") == ERROR_SUCCESS;
         });
       }, kBefore},
  };
  ExpectAll(cases);
  HKEY key = nullptr;
  // RegDeleteKeyA does not remove a key that still has subkeys, so "Sub" goes first and the key
  // itself after its handle is closed. After the last row "Sub" is gone already, and the failed
  // delete is ignored.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteKeyA(key, "Sub");
    RegCloseKey(key);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

// The system's text of a code, as Win32 gives it: the sentence and CR LF,
// its length without the zero; a buffer too small or a code without a text
// gives 0 and says why.
TEST(FormatMessageTest, GivesTheSystemsTextOfACode) {
  // Without IGNORE_INSERTS a system text with inserts such as %1 would ask for arguments, and none
  // are passed here.
  constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  char text[512];
  const DWORD length = FormatMessageA(kFlags, nullptr, ERROR_DISK_FULL, 0, text, sizeof text, nullptr);
  // More than 2 characters are required before going on, since the check of the last two below
  // starts at text + length - 2.
  ASSERT_GT(length, 2u);
  EXPECT_EQ(std::strlen(text), length);
  EXPECT_EQ(std::string(text + length - 2), "\r\n");
#ifndef _WIN32
  // Win32's English texts (Wine has texts of its own).
  EXPECT_STREQ(text, "There is not enough space on the disk.\r\n");
  ASSERT_GT(FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, text, sizeof text, nullptr), 0u);
  EXPECT_STREQ(text, "Access is denied.\r\n");
  ASSERT_GT(FormatMessageA(kFlags, nullptr, ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr), 0u);
  EXPECT_STREQ(text, "The system cannot find the file specified.\r\n");
  // "Access is denied.\r\n" and its zero need 20 bytes.
  SetLastError(kBefore);
  // One byte short: the 19 characters would fit but their zero would not, and the call fails
  // instead of cutting the text. With 20 bytes the same call succeeds and answers 19.
  EXPECT_EQ(FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, text, 19, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, text, 20, nullptr), 19u);
  // Replaces the error of the short buffer, so that the one checked below must come from the code
  // without a text.
  SetLastError(kBefore);
  EXPECT_EQ(FormatMessageA(kFlags, nullptr, 0x2BAD, 0, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
#endif
}

}  // namespace
