// The sheet data files (ordinals 101-106), loaded by name and bound by
// ordinal: reading while the file grows, handles that are not open, and the
// release of a file, which keeps it unless the store asks to free it.
#include <gtest/gtest.h>

#include <string>

#include "channel_store.h"
#include "hadrumel.h"
#include "platform/testing.h"

namespace {

// GetProcAddress gives null for an ordinal the module does not export, and SetUp checks all six
// pointers before a test uses them.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

// Gives each test a freshly written file of ten bytes and the six calls bound to the loaded
// module.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Hadrumel.so");
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    ASSERT_NE(module_, nullptr);
    namespace o = hadrumel_ordinal;
    open_ = Bind<OpenDataFileProc>(module_, o::kOpenDataFile);
    close_ = Bind<CloseDataFileProc>(module_, o::kCloseDataFile);
    read_ = Bind<ReadDataFileProc>(module_, o::kReadDataFile);
    seek_ = Bind<SeekDataFileProc>(module_, o::kSeekDataFile);
    size_ = Bind<GetDataFileSizeProc>(module_, o::kGetDataFileSize);
    release_ = Bind<ReleaseDataFileProc>(module_, o::kReleaseDataFile);
    ASSERT_TRUE(open_ && close_ && read_ && seek_ && size_ && release_);
    path_ = root_.host_root() + "/sheet.prn";
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    // Each digit equals its own offset, so the bytes read show where the position was.
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    CloseHandle(file);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  std::string path_;
  OpenDataFileProc open_ = nullptr;
  CloseDataFileProc close_ = nullptr;
  ReadDataFileProc read_ = nullptr;
  SeekDataFileProc seek_ = nullptr;
  GetDataFileSizeProc size_ = nullptr;
  ReleaseDataFileProc release_ = nullptr;
};

TEST_F(DataFileTest, ReadsFromTheCurrentPosition) {
  HANDLE h = nullptr;
  ASSERT_TRUE(open_(path_.c_str(), &h));
  // The size counts from the current position to the end; at the start that is the whole file.
  EXPECT_EQ(size_(h), 10u);
  char bytes[4] = {};
  DWORD got = 0;
  ASSERT_TRUE(read_(h, bytes, 3, &got));
  EXPECT_EQ(std::string(bytes, got), "012");
  // Three bytes were read, so moving 4 on from there gives position 7, which leaves 10 - 7 = 3
  // bytes.
  EXPECT_EQ(seek_(h, 4, FILE_CURRENT), 7u);
  EXPECT_EQ(size_(h), 3u);
  ASSERT_TRUE(read_(h, bytes, 3, &got));
  EXPECT_EQ(std::string(bytes, got), "789");
  // Nothing is left at the end of the file, so the size is 0 although the file has ten bytes.
  EXPECT_EQ(size_(h), 0u);
  EXPECT_TRUE(close_(h));
}

TEST_F(DataFileTest, AHandleThatIsNotOpenIsRefused) {
  HANDLE h = nullptr;
  ASSERT_TRUE(open_(path_.c_str(), &h));
  ASSERT_TRUE(close_(h));
  int made_up = 0;
  // Three kinds of bad handle: one that was open and is closed, an address that never was a
  // handle, and null. The casts give the list a single type.
  for (HANDLE stale : {h, static_cast<HANDLE>(&made_up), static_cast<HANDLE>(nullptr)}) {
    // Cleared in each round, so an error left by the round before cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(close_(stale)) << "a second close frees nothing";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    char byte = 0;
    // Starts above 0 to show that a refused read still resets the count.
    DWORD got = 7;
    EXPECT_FALSE(read_(stale, &byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(seek_(stale, 1, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // The same 0 as for an open file read to its end, so the size alone cannot tell a caller that
    // the handle is bad.
    EXPECT_EQ(size_(stale), 0u);
  }
  // A new handle works as before.
  ASSERT_TRUE(open_(path_.c_str(), &h));
  EXPECT_EQ(size_(h), 10u);
  EXPECT_TRUE(close_(h));
}

TEST_F(DataFileTest, AReleasedFileIsKeptUnlessTheStoreAsksToFreeIt) {
  // A null name is the one release refused in this test.
  EXPECT_FALSE(release_(nullptr));
  EXPECT_TRUE(release_(path_.c_str()));
  // The release answered success, yet the file is still there: by default success does not mean
  // deletion.
  EXPECT_NE(GetFileAttributesA(path_.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(hadrumel::SetReleasedFilesFreed(true), ERROR_SUCCESS);
  EXPECT_TRUE(release_(path_.c_str()));
  EXPECT_EQ(GetFileAttributesA(path_.c_str()), INVALID_FILE_ATTRIBUTES);
  // A name already freed, or never made, is released as well.
  EXPECT_TRUE(release_(path_.c_str()));
  ASSERT_EQ(hadrumel::SetReleasedFilesFreed(false), ERROR_SUCCESS);
}

}  // namespace
