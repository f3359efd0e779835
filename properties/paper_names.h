// The display names of the job's paper, the paper printed on, the paper
// sources and the media, from the string table of the user-interface
// resource library (loaded as a data file for each call).
#pragma once

namespace quillent {

class PropertyAccessor;
struct PropertyBlock;

// Types 0-5. `capacity` is the size of the caller's buffer: nothing is
// written past it (a name is cut to fit, type 2 writes only the 24-byte
// slots that fit). The length written (the count of names for type 2), or -1
// for another type, a library that cannot be loaded or no source names.
int GetPaperString(PropertyBlock& b, PropertyAccessor& a, int type, char* out, int capacity);

// Cuts a size name at its first space that is followed by a digit and is not
// its last character; names of ids 768 to 780 stay whole.
void ShortenPaperName(char* name, int id);

}  // namespace quillent
