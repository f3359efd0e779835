/*
 * Answers replay options and paper names from a Block, a flat record kept in a movable global
 * memory handle. CreatePrintProperties reads a text file and Parse stores its settings;
 * Get_ReplayOption then looks for an answer listed for the exact option and kind before it falls
 * back on the built-in ones. Set_ReplayOption writes to an array of its own that the getters do
 * not read, so a set shows only in the shared counters and in IsSameProperty. Callers give handles
 * back through ReleasePrintProperties.
 */
#include "fake_properties.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

FakePropertiesCalls g_calls;

// An option answered as given by the file: 32-bit words (unlisted ones 0)
// and the size the library answers, or a text.
struct OptionAnswer {
  int option = 0;
  int kind = 0;
  int size = 0;
  int count = 0;  // words given
  int32_t index[128] = {};
  int32_t value[128] = {};
  char text[260] = {};
  bool is_text = false;
};

// Has to stay free of pointers and owning members: CopyPrintProperties and IsSameProperty treat it
// as plain bytes, and ReleasePrintProperties runs no destructor.
struct Block {
  int copies = 1;
  int per_sheet = 1;
  int placements[25] = {};
  char paper[64] = {};
  char suffix[64] = {};
  int answers = 0;
  OptionAnswer answer[16];
  int kinds[2][16] = {};  // the capability query: option, kind
  int kinds_count = 0;
  int32_t options[kFakeOptions] = {};
  bool served[kFakeOptions] = {};
  int32_t layout = 0;
  int watermark = -1;  // not served
  int32_t set[kFakeOptions] = {};
  int32_t papers[4] = {};
  bool papers_served = false;
};

// Leaves the last byte alone, so the text is ended by the zero the Block started with; a longer
// value is cut to 63 characters.
void CopyText(char (&out)[64], const std::string& value) {
  std::strncpy(out, value.c_str(), sizeof(out) - 1);
}

// Finds or adds the entry, so that an opt line and a size line for the same option and kind meet
// in one answer. Null once 16 different pairs are taken, and the caller then drops the line.
OptionAnswer* AnswerFor(Block& b, int option, int kind) {
  for (int i = 0; i < b.answers; ++i)
    if (b.answer[i].option == option && b.answer[i].kind == kind) return &b.answer[i];
  if (b.answers == 16) return nullptr;
  OptionAnswer& a = b.answer[b.answers++];
  a.option = option;
  a.kind = kind;
  return &a;
}

const OptionAnswer* FindAnswer(const Block& b, int option, int kind) {
  for (int i = 0; i < b.answers; ++i)
    if (b.answer[i].option == option && b.answer[i].kind == kind) return &b.answer[i];
  return nullptr;
}

// "opt.<option>.<kind>=" a list of words, each "value" (the next word) or
// "index:value"; "size.<option>.<kind>=" the size answered (4 per word up
// to the last one given, when absent); "text.<option>=" a 260-byte text;
// "kind.<option>=" the kind the capability query answers.
void ParseOption(const std::string& key, const std::string& value, Block& b) {
  // A key without a kind, such as size.9, is one match for sscanf and keeps kind 1.
  int option = 0, kind = 1;
  if (key.rfind("kind.", 0) == 0) {
    if (b.kinds_count < 16) {
      b.kinds[0][b.kinds_count] = std::atoi(key.c_str() + 5);
      b.kinds[1][b.kinds_count++] = std::atoi(value.c_str());
    }
    return;
  }
  if (key.rfind("text.", 0) == 0) {
    OptionAnswer* a = AnswerFor(b, std::atoi(key.c_str() + 5), 1);
    if (!a) return;
    a->is_text = true;
    a->size = 260;
    std::strncpy(a->text, value.c_str(), sizeof(a->text) - 1);
    return;
  }
  const bool is_size = key.rfind("size.", 0) == 0;
  if (!is_size && key.rfind("opt.", 0) != 0) return;
  if (std::sscanf(key.c_str() + (is_size ? 5 : 4), "%d.%d", &option, &kind) < 1) return;
  OptionAnswer* a = AnswerFor(b, option, kind);
  if (!a) return;
  if (is_size) {
    a->size = std::atoi(value.c_str());
    return;
  }
  // Traced for 5,3:7,9: word 0 is 5, word 3 is 7, and the plain 9 follows it as word 4, so the
  // size grows to 20. A larger size given earlier stays, as the size is only raised here.
  int next = 0;
  size_t at = 0;
  while (at < value.size() && a->count < 128) {
    size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(at, end - at);
    const size_t colon = item.find(':');
    const int index = colon == std::string::npos ? next : std::atoi(item.c_str());
    a->index[a->count] = index;
    a->value[a->count++] = static_cast<int32_t>(std::strtol(item.c_str() + (colon == std::string::npos ? 0 : colon + 1), nullptr, 0));
    next = index + 1;
    if (a->size < next * 4) a->size = next * 4;
    at = end + 1;
  }
}

bool Parse(const std::string& text, Block& b) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "copies") b.copies = std::atoi(value.c_str());
    if (key == "per_sheet") b.per_sheet = std::atoi(value.c_str());
    if (key == "paper") CopyText(b.paper, value);
    if (key == "suffix") CopyText(b.suffix, value);
    if (key == "papers") {
      // Four integers separated by commas.
      size_t p = 0;
      for (int i = 0; i < 4 && p <= value.size(); ++i) {
        b.papers[i] = std::atoi(value.c_str() + p);
        const size_t comma = value.find(',', p);
        if (comma == std::string::npos) break;
        p = comma + 1;
      }
      b.papers_served = true;
    }
    ParseOption(key, value, b);
    if (key.rfind("option", 0) == 0) {
      const int n = std::atoi(key.c_str() + 6);
      if (n >= 0 && n < kFakeOptions) {
        b.options[n] = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 0));
        b.served[n] = true;
      }
    }
    if (key == "layout") b.layout = std::atoi(value.c_str());
    if (key == "watermark") b.watermark = std::atoi(value.c_str());
    if (key == "placements") {
      int i = 0;
      // Steps over one digit and one comma at a time, so 1,0,1 is read at positions 0, 2 and 4; a
      // flag must be a single digit, and those past the 25th are dropped.
      for (size_t p = 0; p < value.size() && i < 25; p += 2) b.placements[i++] = value[p] - '0';
    }
  }
  return true;
}

}  // namespace

extern "C" {

FakePropertiesCalls* FakePropertiesState() { return &g_calls; }

HGLOBAL WINAPI CreatePrintProperties(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  char text[4096] = {};
  DWORD got = 0;
  ReadFile(file, text, sizeof(text) - 1, &got, nullptr);
  CloseHandle(file);
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Block));
  if (!handle) return nullptr;
  Block* b = static_cast<Block*>(GlobalLock(handle));
  // Zeroed memory alone would not do: copies and per_sheet start at 1 and the watermark at -1.
  new (b) Block();
  Parse(std::string(text, got), *b);
  GlobalUnlock(handle);
  InterlockedIncrement(&g_calls.created);
  InterlockedIncrement(&g_calls.live);
  return handle;
}

int WINAPI ReleasePrintProperties(HGLOBAL block) {
  if (!block) return 0;
  GlobalFree(block);
  InterlockedIncrement(&g_calls.released);
  InterlockedDecrement(&g_calls.live);
  return 1;
}

// The side a sheet is printed on (option 6, set on a back side's block) is
// left out: blocks of a front and a back compare the same, so that the
// caller's own side rule is what tells them apart.
int WINAPI IsSameProperty(HGLOBAL a, HGLOBAL b, int) {
  if (!a || !b) return 0;
  const Block* x = static_cast<const Block*>(GlobalLock(a));
  const Block* y = static_cast<const Block*>(GlobalLock(b));
  bool same = false;
  if (x && y) {
    // Byte copies, so that the blocks' padding compares as it is.
    std::vector<uint8_t> left(sizeof(Block)), right(sizeof(Block));
    std::memcpy(left.data(), static_cast<const void*>(x), sizeof(Block));
    std::memcpy(right.data(), static_cast<const void*>(y), sizeof(Block));
    // Byte offset of set[6], 24 bytes into the array. Only the value given by Set_ReplayOption is
    // blanked; a differing option6 line of the file still makes two blocks differ.
    const size_t side = offsetof(Block, set) + 6 * sizeof(int32_t);
    std::memset(left.data() + side, 0, sizeof(int32_t));
    std::memset(right.data() + side, 0, sizeof(int32_t));
    same = left == right;
  }
  GlobalUnlock(a);
  GlobalUnlock(b);
  return same ? 1 : 0;
}

int WINAPI Get_DevModeProperty(HGLOBAL, void*) { return 0; }
// The copy counts as created as well as copied and needs a release of its own. It also carries the
// values set so far, so it compares the same as its source until one of them is changed.
HGLOBAL WINAPI CopyPrintProperties(HGLOBAL handle) {
  if (!handle) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Block));
  if (!copy) return nullptr;
  const Block* from = static_cast<const Block*>(GlobalLock(handle));
  Block* to = static_cast<Block*>(GlobalLock(copy));
  std::memcpy(static_cast<void*>(to), from, sizeof(Block));
  GlobalUnlock(copy);
  GlobalUnlock(handle);
  InterlockedIncrement(&g_calls.created);
  InterlockedIncrement(&g_calls.live);
  InterlockedIncrement(&g_calls.copied);
  return copy;
}

// Keeps the first four bytes of the value, or 0 when none is given, so in must point at no fewer
// than four. A null handle or an option outside 0 to 31 gives -1 and is not counted.
int WINAPI Set_ReplayOption(HGLOBAL handle, int option, int, const void* in, int) {
  if (!handle || option < 0 || option >= kFakeOptions) return -1;
  Block* b = static_cast<Block*>(GlobalLock(handle));
  int32_t first = 0;
  if (in) std::memcpy(&first, in, sizeof(first));
  b->set[option] = first;
  GlobalUnlock(handle);
  InterlockedIncrement(&g_calls.set_count[option]);
  InterlockedExchange(&g_calls.set_value[option], first);
  return option == 4 ? 814 : 4;
}

// Apart from the capability query, a served option answers its full size even when out is null or
// too small, so a caller can ask for the size first; -1 means not served. A listed answer is cut
// to the room given, while a built-in one is written only when it fits.
int WINAPI Get_ReplayOption(HGLOBAL handle, int option, int kind, void* out, int size) {
  if (!handle) return -1;
  const Block* b = static_cast<const Block*>(GlobalLock(handle));
  int result = -1;
  if (const OptionAnswer* a = FindAnswer(*b, option, kind)) {
    result = a->size;
    if (out && size > 0) {
      const int room = size < 0 ? 0 : size;
      if (a->is_text) {
        std::memcpy(out, a->text, static_cast<size_t>(room < 260 ? room : 260));
      } else {
        std::memset(out, 0, static_cast<size_t>(room));
        // A word goes out only when all its four bytes fit: with room for 12 bytes word 2 is
        // written and word 3 is left out.
        for (int i = 0; i < a->count; ++i)
          if (a->index[i] >= 0 && (a->index[i] + 1) * 4 <= room)
            std::memcpy(static_cast<uint8_t*>(out) + a->index[i] * 4, &a->value[i], 4);
      }
    }
  } else if (option == 1000) {
    // The caller puts the option into the first word and gets its kind in the second; when the
    // file lists an option twice, the later kind wins.
    result = -1;
    if (out && size >= 8) {
      int32_t* q = static_cast<int32_t*>(out);
      for (int i = 0; i < b->kinds_count; ++i)
        if (b->kinds[0][i] == q[0]) {
          q[1] = b->kinds[1][i];
          result = 8;
        }
    }
  } else if (option == 7 || option == 3) {
    if (out && size >= 4) *static_cast<int32_t*>(out) = option == 7 ? b->copies : b->per_sheet;
    result = 4;
  } else if (option == 25 && b->papers_served) {
    if (out && size >= 16) std::memcpy(out, b->papers, 16);
    result = 16;
  } else if (option == 2) {
    result = 60;
    if (out && size >= result) {
      std::memset(out, 0, static_cast<size_t>(result));
      std::memcpy(static_cast<char*>(out) + 56, &b->layout, sizeof(b->layout));
    }
  } else if (option == 15 && b->watermark >= 0) {
    result = 814;
    if (out && size >= result) {
      std::memset(out, b->watermark, static_cast<size_t>(result));
      const int32_t on = 1;
      std::memcpy(out, &on, sizeof(on));
    }
  } else if (option >= 0 && option < kFakeOptions && b->served[option]) {
    // Options 2, 3 and 7 never get here, since the branches above take them; an option4 line,
    // though, replaces the placement records below.
    if (out && size >= 4) *static_cast<int32_t*>(out) = b->options[option];
    result = 4;
  } else if (option == 4) {
    const int count = b->per_sheet < 0 ? -b->per_sheet : b->per_sheet;
    // One record of 84 bytes, 21 words, for each placement, with its flag in the first word; a
    // per_sheet of -4 is counted as 4 and gives 336 bytes. Flags are written for the first 25
    // records at most.
    result = count * 84;
    if (out && size >= result) {
      auto* words = static_cast<int32_t*>(out);
      for (int i = 0; i < count && i < 25; ++i) words[i * 21] = b->placements[i];
    }
  }
  GlobalUnlock(handle);
  return result;
}

// Kind 5 gives the paper and kind 3 the suffix; -1 means there was no handle or no buffer to fill.
int WINAPI Get_PaperString(HGLOBAL handle, int kind, char* out, int size) {
  if (!handle || !out || size <= 0) return -1;
  const Block* b = static_cast<const Block*>(GlobalLock(handle));
  const char* text = kind == 5 ? b->paper : kind == 3 ? b->suffix : "";
  std::strncpy(out, text, static_cast<size_t>(size) - 1);
  GlobalUnlock(handle);
  return static_cast<int>(std::strlen(out));
}

}  // extern "C"
