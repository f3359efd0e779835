// ScopedSaveFileDialog on Linux: the layer's dialog host for its lifetime.
#include "save_file_dialog_state.h"

namespace platform::testing {

ScopedSaveFileDialog::ScopedSaveFileDialog() : state_(new State) {
  SetSaveFileHost([this](const SaveFileRequest& request, std::string* path) {
    return Answer(RecordOf(request), path);
  });
}

ScopedSaveFileDialog::~ScopedSaveFileDialog() {
  SetSaveFileHost(nullptr);
  delete state_;
}

}  // namespace platform::testing
