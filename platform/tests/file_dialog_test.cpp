// GetSaveFileNameA answered by the dialog host: the request it sees, the
// answer written back into the structure, cancels and a buffer too small.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/file_dialog.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// The structure keeps the caller's pointer, so the buffer must outlive it. The filter is a list of
// label and pattern pairs ended by an empty string; the literal's own terminator supplies that
// last null. nFilterIndex counts from 1.
OPENFILENAMEA Dialog(char* file, DWORD size) {
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.lpstrFilter = "Print file\0*.prn\0All files\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = size;
  ofn.lpstrTitle = "Output to file";
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  return ofn;
}

TEST(SaveFileDialog, TheAnswerFillsTheStructure) {
  platform::testing::ScopedSaveFileDialog dialog;
  dialog.QueueAnswer("C:\\OUT\\page.prn");
  char file[MAX_PATH] = "report";
  char title[32] = {};
  OPENFILENAMEA ofn = Dialog(file, sizeof(file));
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof(title);
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_STREQ(file, "C:\\OUT\\page.prn");
  EXPECT_STREQ(title, "page.prn");
  // In "C:\OUT\page.prn" the seven characters "C:\OUT\" put the name at offset 7. The dot is at
  // 11, so the extension starts at 12.
  EXPECT_EQ(ofn.nFileOffset, 7);
  EXPECT_EQ(ofn.nFileExtension, 12);
  // The host saw the request as it was before the answer, so its file is still the initial
  // "report" although the buffer now holds the chosen path.
  const auto shown = dialog.dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Output to file");
  ASSERT_EQ(shown[0].filters.size(), 2u);
  EXPECT_EQ(shown[0].filters[0], (std::pair<std::string, std::string>{"Print file", "*.prn"}));
  EXPECT_EQ(shown[0].filters[1], (std::pair<std::string, std::string>{"All files", "*.*"}));
  EXPECT_EQ(shown[0].filter_index, 1u);
  EXPECT_EQ(shown[0].file, "report");
  EXPECT_EQ(shown[0].flags, static_cast<DWORD>(OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));

  // A name without an extension gets the default one.
  dialog.QueueAnswer("C:\\OUT\\letter");
  ofn = Dialog(file, sizeof(file));
  ofn.lpstrDefExt = "prn";
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_STREQ(file, "C:\\OUT\\letter.prn");
  // "letter" fills offsets 7 to 12 and the added dot is at 13, so the extension starts at 14.
  EXPECT_EQ(ofn.nFileExtension, 14);
}

TEST(SaveFileDialog, CancelledOrUnansweredDialogsFail) {
  platform::testing::ScopedSaveFileDialog dialog;
  dialog.QueueCancel();
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn = Dialog(file, sizeof(file));
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(dialog.dialogs().size(), 1u);
  // Nothing queued: cancelled too.
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  // The unanswered dialog is recorded as well; both count as shown.
  EXPECT_EQ(dialog.dialogs().size(), 2u);
#ifndef _WIN32
  EXPECT_EQ(CommDlgExtendedError(), 0u);
#endif
}

TEST(SaveFileDialog, APathLongerThanTheBufferGivesTheSizeNeeded) {
  platform::testing::ScopedSaveFileDialog dialog;
  dialog.QueueAnswer("C:\\OUT\\a-long-name.prn");
  char file[8] = "";
  OPENFILENAMEA ofn = Dialog(file, sizeof(file));
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  WORD need = 0;
  // When the buffer is too small its first two bytes carry the size needed. memcpy reads them
  // because a char array need not be aligned for a WORD.
  std::memcpy(&need, file, sizeof(need));
  // The path has 22 characters, so 23 with the null, far more than the 8 the buffer holds.
  EXPECT_EQ(need, std::strlen("C:\\OUT\\a-long-name.prn") + 1);
#ifndef _WIN32
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
#endif
}

#ifndef _WIN32
// Our layer's own rules (real Windows would show a window).
TEST(SaveFileDialog, WithoutAHostTheDialogIsCancelled) {
  // One structure goes through three failures in turn: a plain cancel with error 0, a wrong
  // structure size, and a missing file buffer. Each must replace the error the previous one left.
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn = Dialog(file, sizeof(file));
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  ofn.lStructSize = sizeof(ofn);
  ofn.lpstrFile = nullptr;
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

// A host with nobody to ask makes the dialog fail as one that could not be
// shown; the next dialog, cancelled, is a cancel again.
TEST(SaveFileDialog, AHostWithNobodyToAskFailsTheDialog) {
  bool nobody = true;
  // The host captures "nobody" by reference, so changing the flag later changes its behaviour. For
  // the same reason it must be replaced before this test's locals go away.
  platform::SaveFileHost before = platform::SetSaveFileHost([&](const platform::SaveFileRequest&, std::string*) {
    if (nobody) platform::SaveFileCannotBeAsked();
    return false;
  });
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn = Dialog(file, sizeof(file));
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_DIALOGFAILURE));
  nobody = false;
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  // The failure reported for the first dialog must not stick to the second.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // SetSaveFileHost returned the host that was installed before; it goes back for the tests that
  // follow.
  platform::SetSaveFileHost(before);
}
#endif

}  // namespace
