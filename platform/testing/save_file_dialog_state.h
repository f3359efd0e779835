// The queue of answers and the record of dialogs that the save-file dialog
// capture keeps on both systems. Each build includes this from exactly one
// file, so the member definitions stand once per program.
#ifndef PLATFORM_TESTING_SAVE_FILE_DIALOG_STATE_H_
#define PLATFORM_TESTING_SAVE_FILE_DIALOG_STATE_H_

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/testing.h"

namespace platform::testing {

struct ScopedSaveFileDialog::State {
  mutable std::mutex lock;
  std::deque<std::optional<std::string>> answers;  // empty: cancel
  std::vector<SaveFileDialogRecord> dialogs;
};

inline SaveFileDialogRecord RecordOf(const SaveFileRequest& r) {
  return SaveFileDialogRecord{r.owner, r.title, r.filters, r.filter_index, r.file, r.default_extension, r.flags};
}

void ScopedSaveFileDialog::QueueAnswer(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->answers.push_back(path);
}

void ScopedSaveFileDialog::QueueCancel() {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->answers.push_back(std::nullopt);
}

std::vector<SaveFileDialogRecord> ScopedSaveFileDialog::dialogs() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->dialogs;
}

bool ScopedSaveFileDialog::Answer(const SaveFileDialogRecord& record, std::string* path) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->dialogs.push_back(record);
  if (state_->answers.empty()) return false;
  std::optional<std::string> answer = state_->answers.front();
  state_->answers.pop_front();
  if (!answer) return false;
  *path = *answer;
  return true;
}

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_SAVE_FILE_DIALOG_STATE_H_
