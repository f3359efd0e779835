// The property library's readers of a model's files beside its device data:
// the watermark pictures (a picture file, or a resource of the user-interface
// library) and the model information file. The entry and what one input gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model_files_fuzz {

enum Kind { kPictureFile, kPictureResource, kInterfaceModule, kModelInfoFile, kKinds };

struct Result {
  bool aspect = false;  // the picture's header was read
  int16_t aspect_value = 0;
  int32_t ink_count = -1;  // of the model information
  char revision[33] = {};
};

// Byte 0 % 4 chooses what the rest replaces: the picture file of watermark 0,
// the picture resource of watermark 1 (in a library of its own), the whole
// user-interface library file, or the model information file.
int Run(const uint8_t* data, size_t size, Result* result);

// The input that gives the sample's own file of that kind (the seeds): a
// 300 x 200 picture, the library holding it, the installed information file.
std::vector<uint8_t> SoundInput(int kind);

}  // namespace model_files_fuzz
